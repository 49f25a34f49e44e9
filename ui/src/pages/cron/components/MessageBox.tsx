import type { ReactNode } from 'react';

import { cn } from '../../../lib/cn';

/** The page's coloured success or error box. */
export function MessageBox({ kind, text, children }: { kind: 'success' | 'error'; text: string; children?: ReactNode }) {
  return (
    <div
      role={kind === 'error' ? 'alert' : 'status'}
      className={cn(
        'space-y-3 rounded-lg border px-4 py-3 text-sm',
        kind === 'error'
          ? 'border-red-500/30 bg-red-500/10 text-red-600 dark:text-red-400'
          : 'border-green-500/30 bg-green-500/10 text-green-700 dark:text-green-400',
      )}
    >
      <p className="whitespace-pre-wrap break-words">{text}</p>
      {children}
    </div>
  );
}
