import { Download, LoaderCircle, X } from 'lucide-react';

import { outcomeLine, UPDATE_HINT } from '../lib/clientUpdate';
import type { ClientUpdateCheck } from '../types/backend';

export interface UpdateBannerProps {
  check: ClientUpdateCheck;
  downloading: boolean;
  message: string | null;
  filePath: string | null;
  onDownload: () => void;
  onDismiss: () => void;
}

/** The new-version bar across the top of the window, above the page. */
export function UpdateBanner({ check, downloading, message, filePath, onDownload, onDismiss }: UpdateBannerProps) {
  const latest = check.latest_version || '最新版本';
  return (
    <div
      role="status"
      aria-label="客户端更新"
      className="flex shrink-0 items-start gap-3 bg-accent px-5 py-2.5 text-sm text-white shadow-md"
    >
      <div className="min-w-0 flex-1 space-y-0.5">
        <p className="font-semibold">
          检测到客户端新版本 {latest}，当前版本 {check.current_version ?? ''}，是否更新？
        </p>
        <p className="text-white/85">{UPDATE_HINT}</p>
        {message && <p className="break-all text-white/90">{outcomeLine(message, filePath)}</p>}
      </div>
      <div className="flex shrink-0 items-center gap-2">
        <button
          type="button"
          onClick={onDownload}
          disabled={downloading}
          className="inline-flex items-center gap-1.5 whitespace-nowrap rounded-md bg-white/15 px-3 py-1 font-medium hover:bg-white/25 disabled:cursor-not-allowed disabled:opacity-60"
        >
          {downloading ? <LoaderCircle size={14} className="animate-spin" /> : <Download size={14} />}
          {downloading ? '下载中...' : '下载最新版'}
        </button>
        <button
          type="button"
          onClick={onDismiss}
          title="稍后处理"
          aria-label="稍后处理"
          className="rounded-md p-1 text-white/80 hover:bg-white/15 hover:text-white"
        >
          <X size={16} />
        </button>
      </div>
    </div>
  );
}
