import { LoaderCircle, Lock, RefreshCw } from 'lucide-react';

import { Button, Switch } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import { fileLockViewOf } from '../../../lib/fileLocks';
import type { SettingsState } from '../hooks/useSettings';
import { darkField, SettingRow, SettingsCard, WithCode } from './SettingsCard';

const chip = 'inline-flex items-center rounded-full px-2.5 py-1 text-xs font-medium';

/** The unified file lock: its switch, the rule counts, the live status and the list's dialog. */
export function FileLockCard({ settings, onManage }: { settings: SettingsState; onManage: () => void }) {
  const { values, loaded, status, statusLoading, fileLockSaving } = settings;
  const view = values.fileLocks;
  const total = status ? status.items.length : view.effectivePaths.length;
  const loose = status ? status.items.filter((item) => !item.enforced) : [];

  return (
    <SettingsCard title="统一文件锁" icon={<Lock className="h-5 w-5 text-accent" aria-hidden="true" />}>
      <SettingRow
        title="保护关键记忆与引导文件"
        description="内置关键文件默认受保护，自定义名单可额外补充精确路径。命中规则的文件会被前端只读；在 macOS / Windows 上，首次锁定或解锁会触发系统管理员授权。"
      >
        <Switch
          aria-label="保护关键记忆与引导文件"
          checked={view.enabled}
          busy={fileLockSaving}
          disabled={!loaded}
          onCheckedChange={(enabled) =>
            settings.changeFileLocks(fileLockViewOf(enabled, view.protectedPaths), '同步统一文件锁开关')
          }
        />
      </SettingRow>
      <p className="text-sm text-text-secondary">
        {`已生效 ${view.effectivePaths.length} 条规则，其中内置 ${view.builtInPaths.length} 条，自定义 ${view.protectedPaths.length} 条。`}
      </p>
      <div className="flex flex-wrap gap-2">
        <span className={cn(chip, 'bg-elevated text-text-primary')}>{`真实锁定 ${status?.enforced_count ?? 0} / ${total}`}</span>
        <span className={cn(chip, 'bg-elevated text-text-primary')}>{`状态托管 ${status?.tracked_count ?? 0}`}</span>
        {status?.uses_privileged_helper === true ? (
          <span className={cn(chip, 'bg-amber-500/15 text-amber-700 dark:text-amber-300')}>机制: 高权限 Helper</span>
        ) : (
          <span className={cn(chip, 'bg-elevated text-text-secondary')}>机制: 普通只读锁</span>
        )}
      </div>
      {loose.length > 0 && (
        <div
          role="note"
          className="space-y-1 rounded-lg border border-amber-500/30 bg-amber-500/10 px-3 py-2 text-xs text-amber-700 dark:text-amber-300"
        >
          <p>{`仍有 ${loose.length} 个文件未真正锁住，建议点“刷新状态”确认，或重新执行一次开关操作。`}</p>
          {loose.slice(0, 3).map((item) => (
            <p key={item.path} className="truncate font-mono" title={item.path}>
              {item.path}
            </p>
          ))}
        </div>
      )}
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" className={darkField} disabled={statusLoading} onClick={() => void settings.loadStatus()}>
          {statusLoading ? (
            <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
          ) : (
            <RefreshCw className="h-4 w-4" aria-hidden="true" />
          )}
          刷新状态
        </Button>
        <Button variant="secondary" className={darkField} disabled={!loaded || fileLockSaving} onClick={onManage}>
          管理名单
        </Button>
      </div>
      <p className="text-xs leading-relaxed text-text-tertiary">
        <WithCode text="规则说明：只写文件名时，会锁定 `.openclaw` 目录下所有同名文件；写具体路径时，只锁该路径对应的那个文件。" />
      </p>
    </SettingsCard>
  );
}
