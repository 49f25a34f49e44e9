import type { ReactNode } from 'react';

import { cn } from '../../lib/cn';

/** A labelled field: the label names the control for assistive technology. */
export function Field({
  label,
  htmlFor,
  hint,
  inDialog = false,
  children,
}: {
  label: ReactNode;
  htmlFor?: string;
  hint?: string;
  /** Dialogs are light in both themes. */
  inDialog?: boolean;
  children: ReactNode;
}) {
  return (
    <div className="space-y-1.5">
      <label
        htmlFor={htmlFor}
        className={cn('block text-sm font-medium', inDialog ? 'text-gray-700' : 'text-text-primary')}
      >
        {label}
      </label>
      {children}
      {hint && <p className={cn('text-xs', inDialog ? 'text-gray-500' : 'text-text-tertiary')}>{hint}</p>}
    </div>
  );
}
