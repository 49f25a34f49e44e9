import { cn } from '../../../lib/cn';
import { rewriteLineTimes } from '../display';
import type { TelegramSummary } from '../telegram';

const FINDING_TONES = {
  error: 'border-red-500/30 bg-red-500/10',
  warn: 'border-amber-500/30 bg-amber-500/10',
  info: 'border-sky-500/30 bg-sky-500/10',
};

/** What the runtime log's Telegram lines say, above the entries. */
export function TelegramCard({ summary }: { summary: TelegramSummary }) {
  return (
    <section aria-label="Telegram 群聊排查摘要" className="mb-3 rounded-xl border border-border-secondary bg-card p-4">
      <div className="flex items-start justify-between gap-3">
        <div>
          <h3 className="text-sm font-semibold text-text-primary">Telegram 群聊排查摘要</h3>
          <p className="mt-0.5 text-xs text-text-secondary">
            基于当前打开的 OpenClaw 运行日志自动归纳，不需要修改上游 `openclaw` 源码。
          </p>
        </div>
        <span className="shrink-0 rounded-full bg-gray-500/10 px-2 py-0.5 text-xs text-text-secondary">
          {`最近 ${summary.windowCount} 条窗口`}
        </span>
      </div>
      <ul className="mt-3 space-y-2">
        {summary.findings.map((finding) => (
          <li key={finding.id} data-finding={finding.id} className={cn('rounded-lg border px-3 py-2', FINDING_TONES[finding.tone])}>
            <p className="text-sm font-medium text-text-primary">{finding.title}</p>
            <p className="mt-0.5 text-xs text-text-secondary">{finding.description}</p>
            {finding.evidence !== null && (
              <p className="mt-1 break-all font-mono text-xs text-text-tertiary">证据：{rewriteLineTimes(finding.evidence)}</p>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}
