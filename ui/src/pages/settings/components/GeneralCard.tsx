import { FolderOpen, Settings2 } from 'lucide-react';
import { useState } from 'react';

import { Button, Input, Switch } from '../../../components/ui';
import { toPlatformSeparators } from '../../../lib/fileLocks';
import type { SettingsState } from '../hooks/useSettings';
import { TIMEZONES } from '../settingsView';
import { cn } from '../../../lib/cn';
import { darkField, SelectField, SettingRow, SettingsCard } from './SettingsCard';

const WORKSPACE_LABEL = '同步工作空间目录';

/** Start at login, the agents entry, prevent-sleep, the time zone and the workspace. */
export function GeneralCard({
  settings,
  onPickWorkspace,
}: {
  settings: SettingsState;
  onPickWorkspace: () => void;
}) {
  const { values, loaded, busy, platform } = settings;
  const { general, switches } = values;
  // What is typed, until the field is left; null shows the current value.
  const [workspaceDraft, setWorkspaceDraft] = useState<string | null>(null);

  const timezoneKnown = TIMEZONES.some((zone) => zone.value === general.timezone);

  const leaveWorkspace = () => {
    if (workspaceDraft === null) return;
    const next = toPlatformSeparators(workspaceDraft.trim(), platform);
    setWorkspaceDraft(null);
    if (next !== general.workspace) settings.changeGeneral({ ...general, workspace: next }, WORKSPACE_LABEL);
  };

  return (
    <SettingsCard title="通用设置" icon={<Settings2 className="h-5 w-5 text-accent" aria-hidden="true" />}>
      <SettingRow title="开机自启动" description="登录系统后自动启动 OpenClaw 服务。">
        <Switch
          aria-label="开机自启动"
          checked={switches.autoStartEnabled}
          busy={busy.has('autoStartEnabled')}
          onCheckedChange={settings.changeAutostart}
        />
      </SettingRow>
      <SettingRow title="显示代理入口" description="控制左侧导航里是否显示“代理”页面入口。">
        <Switch aria-label="显示代理入口" checked={switches.showAgentsNav} onCheckedChange={settings.changeShowAgentsNav} />
      </SettingRow>
      <SettingRow
        title="防睡眠"
        description="阻止系统自动睡眠，尽量让电脑保持唤醒。不同系统对屏幕常亮的支持存在差异。"
      >
        <Switch
          aria-label="防睡眠"
          checked={switches.preventSleepEnabled}
          busy={busy.has('preventSleepEnabled')}
          disabled={!loaded}
          onCheckedChange={settings.changePreventSleep}
        />
      </SettingRow>
      <div className="grid gap-4 md:grid-cols-2">
        <SelectField
          title="时区"
          value={general.timezone}
          options={timezoneKnown ? TIMEZONES : [{ value: general.timezone, label: general.timezone }, ...TIMEZONES]}
          disabled={!loaded}
          onChange={(timezone) => settings.changeGeneral({ ...general, timezone }, '同步时区')}
        />
        <div className="space-y-1.5">
          <label htmlFor="settings-workspace" className="block text-sm font-medium text-text-primary">
            工作空间目录 (Workspace)
          </label>
          <div className="flex gap-2">
            <Input
              id="settings-workspace"
              name="workspace"
              value={workspaceDraft ?? general.workspace}
              disabled={!loaded}
              onChange={(event) => setWorkspaceDraft(event.target.value)}
              onBlur={leaveWorkspace}
              className={cn('font-mono text-xs text-text-primary', darkField)}
            />
            <Button
              variant="secondary"
              aria-label="选择工作空间目录"
              title="选择工作空间目录"
              disabled={!loaded}
              onClick={onPickWorkspace}
              className={cn('px-3', darkField)}
            >
              <FolderOpen className="h-4 w-4" aria-hidden="true" />
            </Button>
          </div>
        </div>
      </div>
    </SettingsCard>
  );
}
