import { LoaderCircle, RefreshCw } from 'lucide-react';

import type { ClientInfo } from '../hooks/useClientInfo';

const BUTTON_CLASS =
  'inline-flex shrink-0 items-center gap-1.5 whitespace-nowrap rounded-lg border border-border-primary px-3 py-1.5 text-sm font-medium text-text-primary hover:bg-card-hover disabled:cursor-not-allowed disabled:opacity-60';

/** "platform | create time | remark" of the offered package, the empty ones left out. */
export function packageDetails(info: Pick<ClientInfo, 'result'>): string {
  const pkg = info.result?.package;
  if (!pkg) return '';
  return [pkg.platform, pkg.create_time, pkg.remark].filter((part) => typeof part === 'string' && part !== '').join(' | ');
}

/** "客户端信息": the running version, the check and its outcome. */
export function ClientInfoSection({ info }: { info: ClientInfo }) {
  const details = packageDetails(info);
  const showDetail = info.detail !== '' && info.result?.update_available !== true;
  return (
    <section
      aria-label="客户端信息"
      className="rounded-2xl border border-border-secondary bg-card px-6 py-5 shadow-card"
    >
      <h2 className="mb-4 text-lg font-semibold text-text-primary">客户端信息</h2>
      <div className="flex items-start justify-between gap-4">
        <div className="min-w-0 space-y-1.5 text-sm">
          <p>
            <span className="text-text-secondary">当前版本</span>
            <span className="ml-3 font-mono text-text-primary" data-testid="client-version">
              {info.version ?? '读取中...'}
            </span>
          </p>
          <p className="text-text-secondary" data-testid="client-update-status">
            {info.status}
          </p>
          {details && <p className="text-xs text-text-tertiary">{details}</p>}
        </div>
        <button
          type="button"
          onClick={() => void info.check()}
          disabled={info.checking || info.downloading}
          className={BUTTON_CLASS}
        >
          {info.checking ? <LoaderCircle size={14} className="animate-spin" /> : <RefreshCw size={14} />}
          {info.checking ? '检查中...' : '检查更新'}
        </button>
      </div>
      {showDetail && (
        <div className="mt-3 flex items-start justify-between gap-4">
          <p role="alert" className="min-w-0 break-all text-sm text-red-600 dark:text-red-400">
            {info.detail}
          </p>
          {info.status === '检查更新失败' && (
            <button
              type="button"
              onClick={() => void info.check()}
              disabled={info.checking || info.downloading}
              className={BUTTON_CLASS}
            >
              <RefreshCw size={14} />
              重试
            </button>
          )}
        </div>
      )}
    </section>
  );
}
