import { ChevronDown } from 'lucide-react';
import { useId, useState, type ReactNode } from 'react';

import { cn } from '../../../lib/cn';


export const chipClass = 'inline-flex items-center gap-1 rounded-full px-2.5 py-1 text-xs font-medium';

export function Card({ title, children, className }: { title?: string; children: ReactNode; className?: string }) {
  return (
    <section
      aria-label={title}
      className={cn('space-y-3 rounded-xl border border-border-secondary bg-card p-4 shadow-card', className)}
    >
      {title && <h3 className="text-sm font-semibold text-text-primary">{title}</h3>}
      {children}
    </section>
  );
}

/** A card whose body opens from its header; `summary` shows in both states. */
export function CollapsibleCard({
  title,
  description,
  icon,
  summary,
  children,
}: {
  title: string;
  description: string;
  icon: ReactNode;
  summary?: ReactNode;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(false);
  const bodyId = useId();
  return (
    <section aria-label={title} className="rounded-xl border border-border-secondary bg-card shadow-card">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={bodyId}
        onClick={() => setOpen((value) => !value)}
        className="flex w-full items-start gap-3 px-4 py-3 text-left"
      >
        <span className="mt-0.5 shrink-0">{icon}</span>
        <span className="min-w-0 flex-1">
          <span className="block text-sm font-semibold text-text-primary">{title}</span>
          <span className="block text-xs text-text-secondary">{description}</span>
        </span>
        <ChevronDown
          className={cn('mt-1 h-4 w-4 shrink-0 text-text-tertiary transition-transform', open && 'rotate-180')}
          aria-hidden="true"
        />
      </button>
      {summary && <div className="px-4 pb-3">{summary}</div>}
      {open && (
        <div id={bodyId} className="space-y-4 border-t border-border-secondary px-4 py-4">
          {children}
        </div>
      )}
    </section>
  );
}

export { Field } from '../../../components/ui';
