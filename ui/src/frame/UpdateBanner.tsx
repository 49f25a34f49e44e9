import { Download, LoaderCircle, X } from 'lucide-react';

import type { ClientUpdateCheck } from '../types/backend';

export interface UpdateBannerProps {
  check: ClientUpdateCheck;
  downloading: boolean;
  message: string | null;
  filePath: string | null;
  onDownload: () => void;
  onDismiss: () => void;
}

/** The new-version notice across the top of the window. */
export function UpdateBanner({ check, downloading, message, filePath, onDownload, onDismiss }: UpdateBannerProps) {
  const version = check.latest_version ?? '';
  return (
    <div
      role="status"
      className="fixed inset-x-0 top-0 z-50 flex h-11 items-center gap-3 bg-accent px-5 text-sm text-white shadow-md"
    >
      <span className="font-semibold">发现新版本{version ? ` ${version}` : ''}</span>
      {message && <span className="truncate text-white/90">{message}</span>}
      {filePath && <span className="truncate text-white/75">{filePath}</span>}
      <div className="ml-auto flex items-center gap-2">
        <button
          type="button"
          onClick={onDownload}
          disabled={downloading}
          className="inline-flex items-center gap-1.5 rounded-md bg-white/15 px-3 py-1 font-medium hover:bg-white/25 disabled:cursor-not-allowed disabled:opacity-60"
        >
          {downloading ? <LoaderCircle size={14} className="animate-spin" /> : <Download size={14} />}
          下载更新
        </button>
        <button
          type="button"
          onClick={onDismiss}
          aria-label="关闭"
          className="rounded-md p-1 text-white/80 hover:bg-white/15 hover:text-white"
        >
          <X size={16} />
        </button>
      </div>
    </div>
  );
}
