import { ScrollText } from 'lucide-react';

import { DASHBOARD_TERMINAL_SESSION_ID } from '../terminalView';
import { TerminalPanel } from './TerminalPanel';

/** The embedded terminal with the way to the log centre. */
export function TerminalCard({ onOpenLogs }: { onOpenLogs: () => void }) {
  return (
    <section aria-label="嵌入式终端" className="rounded-2xl border border-border-secondary bg-card p-6 shadow-card">
      <div className="mb-4 flex items-start justify-between gap-4">
        <div className="min-w-0">
          <h2 className="text-lg font-semibold text-text-primary">嵌入式终端</h2>
          <p className="mt-1 text-sm text-text-secondary">
            这里只保留终端会话输出；安装、更新和服务日志统一查看“日志中心”页面
          </p>
        </div>
        <button
          type="button"
          title="打开日志中心"
          onClick={onOpenLogs}
          className="inline-flex shrink-0 items-center gap-1.5 text-sm font-medium text-accent hover:text-accent-hover"
        >
          <ScrollText className="h-4 w-4" aria-hidden="true" />
          查看日志中心
        </button>
      </div>
      <div className="h-[28rem] overflow-hidden rounded-xl bg-[#020617] p-3">
        <TerminalPanel sessionId={DASHBOARD_TERMINAL_SESSION_ID} />
      </div>
    </section>
  );
}
