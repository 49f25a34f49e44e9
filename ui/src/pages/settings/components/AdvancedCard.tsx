import { FolderOpen, Wrench } from 'lucide-react';

import { Button } from '../../../components/ui';
import { darkField, SettingRow, SettingsCard } from './SettingsCard';

/** The name of the system's file manager on `platform`. */
export function fileManagerName(platform: string): string {
  if (platform === 'macos') return '访达';
  if (platform === 'windows') return '资源管理器';
  return '文件管理器';
}

/** "高级设置": the OpenClaw state folder in the file manager; the button waits for the platform's name. */
export function AdvancedCard({ platform, onOpenConfigDir }: { platform: string | null; onOpenConfigDir: () => void }) {
  return (
    <SettingsCard title="高级设置" icon={<Wrench className="h-5 w-5 text-accent" aria-hidden="true" />}>
      <SettingRow title="打开配置目录" description={<span className="font-mono">~/.openclaw</span>}>
        <Button
          variant="secondary"
          className={darkField}
          disabled={platform === null}
          aria-label={platform === null ? '打开配置目录' : undefined}
          onClick={onOpenConfigDir}
        >
          <FolderOpen className="h-4 w-4" aria-hidden="true" />
          {platform !== null && `在${fileManagerName(platform)}中打开`}
        </Button>
      </SettingRow>
    </SettingsCard>
  );
}
