import { cn } from '../../../lib/cn';
import { rewriteLineTimes } from '../display';
import type { RawLogEntry } from '../rawEntries';
import type { TelegramSummary } from '../telegram';
import { TONE_CLASSES } from '../tone';
import { useWindowedList } from '../hooks/useWindowedList';
import { FoldableText } from './FoldableText';
import { TelegramCard } from './TelegramCard';

export const WINDOW_NOTICE =
  '当前原始日志浏览模式只保留最近一段窗口，避免超大文件持续向上滚动时撑爆内存。 更早的日志请直接搜索关键词，或继续细化时间/内容后搜索。';

export interface RawViewProps {
  entries: RawLogEntry[];
  expanded: ReadonlySet<string>;
  onToggle: (id: string) => void;
  /** The scrolling element; it must be positioned, so that it is the list's offset parent. */
  scrollElement: () => HTMLElement | null;
  /** The text shown instead of the entries (loading, searching, empty), or null. */
  stateText: string | null;
  error: string | null;
  windowFull: boolean;
  telegram: TelegramSummary | null;
}

/** The raw entries through a windowed list: only those near the viewport are drawn. */
export function RawView({
  entries,
  expanded,
  onToggle,
  scrollElement,
  stateText,
  error,
  windowFull,
  telegram,
}: RawViewProps) {
  const { listRef, virtualizer } = useWindowedList(entries.length, (index) => entries[index]?.key ?? index, scrollElement, 64);
  const items = virtualizer.getVirtualItems();

  return (
    <div>
      {error !== null && (
        <p role="alert" className="mb-3 rounded-lg bg-accent/10 px-3 py-2 text-sm text-accent">
          读取原始日志失败：{error}
        </p>
      )}
      {windowFull && (
        <p role="note" className="mb-3 rounded-lg border border-amber-500/30 bg-amber-500/10 px-3 py-2 text-xs text-amber-800 dark:text-amber-300">
          {WINDOW_NOTICE}
        </p>
      )}
      {telegram && telegram.findings.length > 0 && <TelegramCard summary={telegram} />}
      {stateText !== null ? (
        <p className="py-10 text-center text-sm text-text-tertiary">{stateText}</p>
      ) : (
        <div ref={listRef} aria-label="原始日志" role="list" className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {items.map((item) => {
            const entry = entries[item.index];
            return (
              <div
                key={item.key}
                role="listitem"
                data-index={item.index}
                data-entry-id={entry.id}
                data-key={entry.key}
                ref={virtualizer.measureElement}
                className="absolute left-0 top-0 w-full pb-2"
                style={{ transform: `translateY(${item.start - virtualizer.options.scrollMargin}px)` }}
              >
                <FoldableText
                  className={cn('rounded-lg border px-3 py-2', TONE_CLASSES[entry.tone])}
                  text={rewriteLineTimes(entry.text)}
                  expanded={expanded.has(entry.id)}
                  onToggle={() => onToggle(entry.id)}
                />
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
