import { Trash2, TriangleAlert } from 'lucide-react';

import { Button } from '../../../components/ui';
import { SettingRow, SettingsCard } from './SettingsCard';

/** "危险操作": the way to the uninstall dialog. */
export function DangerCard({ onUninstall }: { onUninstall: () => void }) {
  return (
    <SettingsCard
      title="危险操作"
      icon={<TriangleAlert className="h-5 w-5 text-red-600 dark:text-red-400" aria-hidden="true" />}
      className="border-red-200 dark:border-red-900/60"
    >
      <SettingRow title="卸载 OpenClaw" description="删除系统中的核心服务、数据和所有配置，此操作不可撤销。">
        <Button variant="danger" onClick={onUninstall}>
          <Trash2 className="h-4 w-4" aria-hidden="true" />
          卸载程序
        </Button>
      </SettingRow>
    </SettingsCard>
  );
}
