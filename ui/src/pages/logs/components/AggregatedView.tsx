import { Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { copyText } from '../../../lib/clipboard';
import { cn } from '../../../lib/cn';
import type { LogEntry } from '../../../lib/logger';
import { clockTime, copyLine, levelLabel, messageWithArgs, sourceBadge } from '../aggregate';
import { FoldableText } from './FoldableText';

const LEVEL_COLOURS: Record<string, string> = {
  DEBUG: 'text-text-secondary',
  INFO: 'text-blue-500 dark:text-blue-400',
  WARN: 'text-orange-500 dark:text-orange-400',
  ERROR: 'text-red-500 dark:text-red-400',
  OK: 'text-green-500 dark:text-green-400',
};

export const COPY_CONFIRM_MS = 1600;

function Row({ entry, expanded, onToggle }: { entry: LogEntry; expanded: boolean; onToggle: () => void }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const label = levelLabel(entry);
  const loud = entry.level === 'error' || entry.level === 'warn';
  const copy = async () => {
    if (!(await copyText(copyLine(entry)))) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPY_CONFIRM_MS);
  };
  return (
    <li
      data-log-id={entry.id}
      className={cn('flex gap-3 rounded-lg px-3 py-2 text-xs', loud ? 'bg-red-500/5' : 'hover:bg-black/[0.02]')}
    >
      <span className="shrink-0 font-mono text-text-tertiary">{clockTime(entry.timestamp)}</span>
      <span className={cn('w-12 shrink-0 font-mono font-semibold', LEVEL_COLOURS[label])}>{label}</span>
      <span className="shrink-0 font-mono text-text-secondary">[{entry.module}]</span>
      <span className="h-fit shrink-0 rounded bg-gray-500/10 px-1.5 py-0.5 text-[10px] text-text-secondary">
        {sourceBadge(entry.source)}
      </span>
      <FoldableText
        className="min-w-0 flex-1 text-text-primary"
        text={messageWithArgs(entry)}
        expanded={expanded}
        onToggle={onToggle}
      />
      {loud && (
        <button
          type="button"
          title="复制错误片段"
          className="flex h-fit shrink-0 items-center gap-1 rounded px-1.5 py-0.5 text-text-secondary hover:bg-black/5"
          onClick={() => void copy()}
        >
          <Copy className="h-3 w-3" aria-hidden="true" />
          {copied ? '已复制' : '复制片段'}
        </button>
      )}
    </li>
  );
}

/** The front end's log store: the last shown entries of the filtered list. */
export function AggregatedView({ shown, filtersSet }: { shown: LogEntry[]; filtersSet: boolean }) {
  const [expanded, setExpanded] = useState<ReadonlySet<number>>(new Set());
  if (shown.length === 0) {
    return (
      <p className="py-10 text-center text-sm text-text-tertiary">
        {filtersSet ? '当前筛选条件下没有日志' : '暂无日志记录'}
      </p>
    );
  }
  const toggle = (id: number) =>
    setExpanded((set) => {
      const next = new Set(set);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  return (
    <ul aria-label="聚合日志" className="space-y-1">
      {shown.map((entry) => (
        <Row key={entry.id} entry={entry} expanded={expanded.has(entry.id)} onToggle={() => toggle(entry.id)} />
      ))}
    </ul>
  );
}
