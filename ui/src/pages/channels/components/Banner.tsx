import type { ChannelBanner } from '../../../types/channels';
import { summarizeError } from '../channelForm';

/** The result box of the page's last action. */
export function Banner({ banner }: { banner: ChannelBanner }) {
  const summary = banner.success ? null : summarizeError(banner.error);
  return (
    <div
      role={banner.success ? 'status' : 'alert'}
      className={
        banner.success
          ? 'rounded-xl border border-green-200 bg-green-50 p-4 text-sm text-green-800 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-400'
          : 'rounded-xl border border-red-200 bg-red-50 p-4 text-sm text-red-800 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-400'
      }
    >
      <div className="font-semibold">{banner.success ? '操作成功' : '操作失败'}</div>
      <div className="mt-1 whitespace-pre-wrap break-words">{banner.message}</div>
      {summary && <div className="mt-1 text-xs opacity-80">{summary}</div>}
    </div>
  );
}
