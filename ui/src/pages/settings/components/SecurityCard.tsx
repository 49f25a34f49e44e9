import { Eye, EyeOff, RefreshCw, ShieldCheck } from 'lucide-react';
import { useState } from 'react';

import { Input, Switch } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import type { SettingsState } from '../hooks/useSettings';
import type { ExecSecurity, GatewayAccessMode, SecuritySettings } from '../settingsView';
import { darkField, SelectField, SettingRow, SettingsCard, WithCode } from './SettingsCard';

const ACCESS_OPTIONS: { value: GatewayAccessMode; label: string }[] = [
  { value: '127.0.0.1', label: '只在这台电脑上打开 (127.0.0.1)' },
  { value: '0.0.0.0', label: '允许同一网络里的设备打开 (监听 0.0.0.0)' },
];

const EXEC_OPTIONS: { value: ExecSecurity; label: string }[] = [
  { value: 'deny', label: 'deny - 禁止主机执行' },
  { value: 'allowlist', label: 'allowlist - 仅允许白名单命令' },
  { value: 'full', label: 'full - 完全放开执行' },
];

type SecuritySwitch = 'writeFilesEnabled' | 'outboundNetworkEnabled' | 'loopDetectionEnabled' | 'applyPatchWorkspaceOnly';

const iconButton =
  'inline-flex h-10 w-10 shrink-0 items-center justify-center rounded-lg border border-border-primary bg-card text-text-secondary transition-colors hover:bg-card-hover disabled:cursor-not-allowed disabled:opacity-50';

/** OpenClaw's tool policy and how the gateway's web interface may be reached. */
export function SecurityCard({ settings }: { settings: SettingsState }) {
  const { values, loaded, busy, tokenBusy, tokenShown } = settings;
  const security = values.security;
  const open = security.gatewayAccessMode === '0.0.0.0';
  // What is typed, until the field is left; null shows the current token.
  const [tokenDraft, setTokenDraft] = useState<string | null>(null);

  const change = (patch: Partial<SecuritySettings>, label: string, control?: SecuritySwitch) =>
    settings.changeSecurity({ ...security, ...patch }, label, control);

  const toggle = (key: SecuritySwitch, title: string, description: string, label: string) => (
    <SettingRow title={title} description={<WithCode text={description} />}>
      <Switch
        aria-label={title}
        checked={security[key]}
        busy={busy.has(key)}
        disabled={!loaded}
        onCheckedChange={(checked) => change({ [key]: checked }, label, key)}
      />
    </SettingRow>
  );

  const leaveToken = () => {
    if (tokenDraft === null) return;
    setTokenDraft(null);
    if (tokenDraft !== security.gatewayToken) change({ gatewayToken: tokenDraft }, '同步访问口令');
  };

  return (
    <SettingsCard title="安全设置" icon={<ShieldCheck className="h-5 w-5 text-accent" aria-hidden="true" />}>
      {toggle(
        'writeFilesEnabled',
        '文件写入 (Write Files)',
        '允许 AI 通过补丁写入工作区文件。对应 `tools.exec.applyPatch.enabled`。',
        '同步文件写入设置',
      )}
      {toggle(
        'outboundNetworkEnabled',
        '网络访问 (Outbound Network)',
        '允许 AI 读取网页内容。对应 `tools.web.fetch.enabled`。搜索工具默认保留关闭。',
        '同步网络访问设置',
      )}
      <SettingRow
        title="防止死循环 (Loop Detection)"
        description={
          <>
            <WithCode text="启用 OpenClaw 平台级循环检测，对应 `tools.loopDetection.enabled`。同时会写入全局 `agents.defaults.params.extra_body`，为兼容 OpenAI 的模型附加 `frequency_penalty=0.5` 和 `presence_penalty=0.3`，现有阈值和 detectors 配置会保留。" />
            <span className="mt-1 block text-amber-600 dark:text-amber-400">开关变更后需要重启 gateway 才会生效。</span>
          </>
        }
      >
        <Switch
          aria-label="防止死循环 (Loop Detection)"
          checked={security.loopDetectionEnabled}
          busy={busy.has('loopDetectionEnabled')}
          disabled={!loaded}
          onCheckedChange={(checked) => change({ loopDetectionEnabled: checked }, '同步循环检测设置', 'loopDetectionEnabled')}
        />
      </SettingRow>

      <SelectField
        title="网页访问方式"
        value={security.gatewayAccessMode}
        options={ACCESS_OPTIONS}
        disabled={!loaded}
        onChange={(mode: GatewayAccessMode) => change({ gatewayAccessMode: mode }, '同步网页访问方式')}
        help="如果你只自己用，选第一项就够了；只有想让手机或其他电脑访问时，再切到局域网访问。开启后，右上角“复制访问链接”会自动换成当前机器的局域网 IP。"
      />

      <div className="space-y-1.5">
        <label htmlFor="settings-gateway-token" className="block text-sm font-medium text-text-primary">
          访问口令 (Gateway 网关令牌)
        </label>
        <div className="flex gap-2">
          <Input
            id="settings-gateway-token"
            name="gatewayToken"
            type={tokenShown ? 'text' : 'password'}
            autoComplete="off"
            spellCheck={false}
            placeholder={open ? '留空会自动生成' : '只在本机使用时可以留空'}
            value={tokenDraft ?? security.gatewayToken}
            disabled={!loaded}
            onChange={(event) => setTokenDraft(event.target.value)}
            onBlur={leaveToken}
            className={cn('font-mono text-xs text-text-primary', darkField)}
          />
          <button
            type="button"
            className={cn(iconButton, darkField)}
            aria-label="生成新口令"
            title="生成新口令"
            disabled={!loaded || tokenBusy}
            onClick={settings.regenerateToken}
          >
            <RefreshCw className={cn('h-4 w-4', tokenBusy && 'animate-spin')} aria-hidden="true" />
          </button>
          <button
            type="button"
            className={cn(iconButton, darkField)}
            aria-label={tokenShown ? '隐藏口令' : '显示口令'}
            title={tokenShown ? '隐藏口令' : '显示口令'}
            onClick={() => settings.setTokenShown(!tokenShown)}
          >
            {tokenShown ? <EyeOff className="h-4 w-4" aria-hidden="true" /> : <Eye className="h-4 w-4" aria-hidden="true" />}
          </button>
        </div>
      </div>

      <p
        role="note"
        className={cn(
          'rounded-lg border px-3 py-2 text-xs leading-relaxed',
          open
            ? 'border-amber-500/30 bg-amber-500/10 text-amber-700 dark:text-amber-300'
            : 'border-green-500/30 bg-green-500/10 text-green-700 dark:text-green-300',
        )}
      >
        {open
          ? '默认会写入 coding 工具配置，并保留文件、终端、浏览器等基础能力。现在你开启了局域网访问，建议把访问口令一起带上；留空时系统会自动帮你生成一个。右上角“复制访问链接”会优先生成可分享的局域网地址，改完记得点一下“重启”。'
          : '默认会写入 coding 工具配置，并保留文件、终端、浏览器等基础能力。如果只是你自己在这台电脑上用，访问口令可以先留空；以后想给其他设备打开时，再补上口令更稳妥。改完也记得点一下“重启”。'}
      </p>

      <SelectField
        title="执行审批级别"
        value={security.execSecurity}
        options={EXEC_OPTIONS}
        disabled={!loaded}
        onChange={(level: ExecSecurity) => change({ execSecurity: level }, '同步执行审批级别')}
        help={
          <WithCode text="会写入 `tools.exec.security`。默认同时固定 `tools.exec.host = gateway`、`tools.exec.ask = on-miss`。" />
        }
      />

      {toggle(
        'applyPatchWorkspaceOnly',
        'apply_patch 限制在 Workspace 内',
        '对应 `tools.exec.applyPatch.workspaceOnly`，开启后补丁写入会限制在工作空间目录内。',
        '同步 Workspace 限制设置',
      )}
    </SettingsCard>
  );
}
