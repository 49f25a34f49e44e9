import type { ReactNode } from 'react';

import { itemView } from '../memoryView';
import { chipClass } from './Panel';

/** A search result or promotion candidate: title, score badge and text. */
export function ItemCard({
  item,
  position,
  kind,
  children,
}: {
  item: unknown;
  position: number;
  kind: 'result' | 'candidate';
  children?: ReactNode;
}) {
  const view = itemView(item, position, kind);
  return (
    <li aria-label={view.title} className="space-y-2 rounded-xl border border-border-secondary bg-elevated px-4 py-3">
      <div className="flex items-start justify-between gap-2">
        <p className="min-w-0 break-all text-sm font-semibold text-text-primary">{view.title}</p>
        {view.score !== null && <span className={`${chipClass} shrink-0 bg-accent/10 text-accent`}>{`score ${view.score}`}</span>}
      </div>
      <p className="whitespace-pre-wrap break-words text-xs text-text-secondary">{view.text}</p>
      {children}
    </li>
  );
}
