import { Download, LoaderCircle } from 'lucide-react';

import { outcomeLine, UPDATE_HINT } from '../../../lib/clientUpdate';
import type { ClientInfo } from '../hooks/useClientInfo';

/** The page's own new-version notice, shown while its kept result offers an update. */
export function AboutUpdateBanner({ info }: { info: ClientInfo }) {
  const result = info.result;
  if (result?.update_available !== true) return null;
  return (
    <section
      aria-label="新版本"
      className="flex items-start gap-4 rounded-2xl border border-accent/30 bg-accent/10 px-5 py-4 text-sm"
    >
      <div className="min-w-0 flex-1 space-y-1">
        <p className="font-semibold text-text-primary">
          检测到客户端新版本 {result.latest_version ?? ''}，当前版本 {info.version ?? '读取中...'}，是否更新？
        </p>
        <p className="text-text-secondary">{UPDATE_HINT}</p>
        {info.detail && <p className="break-all text-text-secondary">{outcomeLine(info.detail, info.path)}</p>}
      </div>
      <button
        type="button"
        onClick={() => void info.download()}
        disabled={info.checking || info.downloading}
        className="inline-flex shrink-0 items-center gap-1.5 whitespace-nowrap rounded-lg bg-accent px-3 py-1.5 font-medium text-white hover:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-60"
      >
        {info.downloading ? <LoaderCircle size={14} className="animate-spin" /> : <Download size={14} />}
        {info.downloading ? '下载中...' : '下载新版'}
      </button>
    </section>
  );
}
