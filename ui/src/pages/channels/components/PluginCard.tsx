import { Loader2 } from 'lucide-react';

import { Button } from '../../../components/ui';
import type { ChannelPluginState } from '../hooks/useChannelPlugin';

export interface PluginCardProps {
  plugin: ChannelPluginState;
  /** True while a login, wizard or QR start of the page runs. */
  loginBusy: boolean;
}

const CHECKING = '检测中...';
const UNKNOWN = '未识别';

/** The plugin card of Feishu, QQ Bot, WeChat and DingTalk: status rows, refresh and install. */
export function PluginCard({ plugin, loginBusy }: PluginCardProps) {
  const { status, checking, installing, checkError } = plugin;
  const rows: [string, string][] = [
    ['安装状态', status?.installed ? '已安装' : '未安装'],
    ['当前版本', status?.version || UNKNOWN],
    ['插件名称', status?.plugin_name || UNKNOWN],
  ];
  return (
    <section className="rounded-xl border border-border-secondary bg-card p-4" aria-label="插件状态">
      <div className="mb-3 flex items-center justify-between gap-3">
        <h3 className="text-sm font-semibold text-text-primary">插件状态</h3>
        <div className="flex items-center gap-3">
          <button
            type="button"
            className="text-sm text-accent hover:underline disabled:cursor-not-allowed disabled:opacity-50"
            disabled={checking || installing}
            onClick={() => void plugin.check()}
          >
            {checking ? CHECKING : '刷新'}
          </button>
          {!status?.installed && (
            <Button disabled={installing || checking || loginBusy} onClick={() => void plugin.install()}>
              {installing && <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />}
              {installing ? '安装中...' : '安装插件'}
            </Button>
          )}
        </div>
      </div>
      <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-sm">
        {rows.map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-text-secondary">{label}</dt>
            <dd className="text-text-primary">{checking ? CHECKING : value}</dd>
          </div>
        ))}
      </dl>
      {checkError && !checking && (
        <p role="alert" className="mt-3 break-words text-sm text-accent">
          {checkError}
        </p>
      )}
    </section>
  );
}
