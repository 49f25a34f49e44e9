import type { ChatTraceEvent } from '../../../types/chat';
import type { ChatRow } from '../chat/rows';
import { CHAT_ERROR_PREFIX } from '../hooks/useChatDiagnosis';
import { useWindowedList } from '../hooks/useWindowedList';
import { ChatRowCard } from './ChatRowCard';

export interface ChatViewProps {
  rows: ChatRow[];
  expanded: ReadonlySet<string>;
  onToggle: (row: ChatRow) => void;
  traces: ReadonlyMap<string, ChatTraceEvent[]>;
  traceLoading: ReadonlySet<string>;
  /** The scrolling element; it must be positioned, so that it is the list's offset parent. */
  scrollElement: () => HTMLElement | null;
  /** The text shown instead of the rows (analysing, empty), or null. */
  stateText: string | null;
  error: string | null;
}

/** The chat diagnosis rows through the same windowed list as the raw view. */
export function ChatView({ rows, expanded, onToggle, traces, traceLoading, scrollElement, stateText, error }: ChatViewProps) {
  const { listRef, virtualizer } = useWindowedList(rows.length, (index) => rows[index]?.key ?? index, scrollElement, 180);
  const items = virtualizer.getVirtualItems();
  return (
    <div>
      {error !== null && (
        <p role="alert" className="mb-3 rounded-lg bg-accent/10 px-3 py-2 text-sm text-accent">
          {CHAT_ERROR_PREFIX}
          {error}
        </p>
      )}
      {stateText !== null ? (
        <p className="py-10 text-center text-sm text-text-tertiary">{stateText}</p>
      ) : (
        <div ref={listRef} aria-label="聊天排查" role="list" className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {items.map((item) => {
            const row = rows[item.index];
            return (
              <div
                key={item.key}
                role="listitem"
                data-index={item.index}
                data-key={row.key}
                ref={virtualizer.measureElement}
                className="absolute left-0 top-0 w-full pb-2"
                style={{ transform: `translateY(${item.start - virtualizer.options.scrollMargin}px)` }}
              >
                <ChatRowCard
                  row={row}
                  expanded={expanded.has(row.key)}
                  onToggle={() => onToggle(row)}
                  trace={traces.get(row.key)}
                  traceLoading={traceLoading.has(row.key)}
                />
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
