import { RefreshCw } from 'lucide-react';
import type { ReactNode } from 'react';

import { Button } from '../../../components/ui';
import { cn } from '../../../lib/cn';

export const chipClass = 'inline-flex items-center gap-1 rounded-full px-2.5 py-1 text-xs font-medium';


/** One section of the page: a titled card with its actions at the right of the title. */
export function Panel({
  title,
  description,
  icon,
  actions,
  children,
  className,
  label,
}: {
  title?: string;
  description?: string;
  icon?: ReactNode;
  actions?: ReactNode;
  children: ReactNode;
  className?: string;
  /** The region's name where the card has no title. */
  label?: string;
}) {
  return (
    <section
      aria-label={label ?? title}
      className={cn('space-y-4 rounded-2xl border border-border-secondary bg-card px-5 py-4 shadow-card', className)}
    >
      {(title || actions) && (
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div className="flex min-w-0 items-start gap-3">
            {icon && <span className="mt-0.5 shrink-0">{icon}</span>}
            <div className="min-w-0">
              {title && <h3 className="text-sm font-semibold text-text-primary">{title}</h3>}
              {description && <p className="mt-0.5 text-xs text-text-secondary">{description}</p>}
            </div>
          </div>
          {actions && <div className="flex flex-wrap items-center gap-2">{actions}</div>}
        </div>
      )}
      {children}
    </section>
  );
}

/** A section's refresh button: disabled, its icon turning, while `loading`. */
export function RefreshButton({ loading, onClick, children }: { loading: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <Button variant="secondary" disabled={loading} onClick={onClick}>
      <RefreshCw className={loading ? 'h-4 w-4 animate-spin' : 'h-4 w-4'} aria-hidden="true" />
      {children}
    </Button>
  );
}

/** A labelled value box; `label` is also its accessible name. */
export function Tile({ label, value, placeholder = false }: { label: string; value: ReactNode; placeholder?: boolean }) {
  return (
    <div
      role="group"
      aria-label={label}
      className={cn('rounded-xl border border-border-secondary bg-elevated px-4 py-3', placeholder && 'animate-pulse')}
    >
      <p className="text-xs text-text-tertiary">{label}</p>
      <p className="mt-1 break-all text-sm font-semibold text-text-primary">{value}</p>
    </div>
  );
}

export function ErrorText({ children }: { children: ReactNode }) {
  return (
    <p role="alert" className="whitespace-pre-wrap rounded-lg border border-red-500/30 bg-red-500/10 px-3 py-2 text-sm text-red-600 dark:text-red-400">
      {children}
    </p>
  );
}
