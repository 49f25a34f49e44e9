import type { ChatTraceEvent } from '../../../types/chat';
import { cn } from '../../../lib/cn';
import { collapseTrace, traceChipClass, traceLabel } from '../chat/trace';
import { badgeTime } from '../chat/texts';

/** A turn's trajectory events: "本地链路" from trajectory.jsonl. */
export function TraceBlock({
  events,
  loading,
  sessionKey,
  isTurn,
}: {
  events: ChatTraceEvent[] | undefined;
  loading: boolean;
  sessionKey: string;
  isTurn: boolean;
}) {
  const shown = collapseTrace(events ?? []);
  let state: string | null = null;
  if (shown.length === 0) {
    if (loading || (isTurn && events === undefined)) state = '正在读取本地会话轨迹...';
    else state = isTurn ? `当前这轮 ${sessionKey} 暂未读到额外的本地链路事件。` : '当前记录暂未读到本地链路事件。';
  }
  return (
    <div className="mt-2 rounded-lg border border-border-secondary bg-gray-500/5 p-2">
      <div className="mb-1 flex items-center gap-2 text-xs">
        <span className="rounded bg-gray-900 px-1.5 py-0.5 text-white dark:bg-white dark:text-gray-900">本地链路</span>
        <span className="font-mono text-text-tertiary">trajectory.jsonl</span>
      </div>
      {state !== null ? (
        <p className="text-xs text-text-tertiary">{state}</p>
      ) : (
        <ol aria-label="本地链路事件" className="space-y-1.5">
          {shown.map(({ event, detail }) => (
            <li key={event.id} className="text-xs">
              <div className="flex flex-wrap items-center gap-1.5">
                <span className="rounded bg-gray-500/10 px-1.5 py-0.5 font-mono text-text-secondary">{badgeTime(event.timestamp_ms)}</span>
                <span className={cn('rounded px-1.5 py-0.5 font-medium', traceChipClass(event.event_type))}>{traceLabel(event.event_type)}</span>
                <span className="font-mono text-text-tertiary">{event.event_type}</span>
                <span className="text-text-primary">{event.summary}</span>
              </div>
              {detail && <pre className="mt-1 whitespace-pre-wrap break-all font-mono text-text-secondary">{detail}</pre>}
            </li>
          ))}
        </ol>
      )}
    </div>
  );
}
