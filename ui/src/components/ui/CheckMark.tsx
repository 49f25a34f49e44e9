import { Check } from 'lucide-react';

import { cn } from '../../lib/cn';

/** The small box of a multi-choice row, ticked and filled when chosen. Decorative: the row carries the state. */
export function CheckMark({ checked, className }: { checked: boolean; className?: string }) {
  return (
    <span
      className={cn(
        'mt-0.5 flex h-4 w-4 shrink-0 items-center justify-center rounded border',
        checked ? 'border-accent bg-accent text-white' : 'border-border-primary',
        className,
      )}
      aria-hidden="true"
    >
      {checked && <Check className="h-3 w-3" />}
    </span>
  );
}
