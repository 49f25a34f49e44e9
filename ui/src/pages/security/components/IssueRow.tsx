import { Check, FileLock, Globe, Info, KeyRound, Puzzle, Radio, Server, type LucideIcon } from 'lucide-react';
import type { KeyboardEvent } from 'react';

import { cn } from '../../../lib/cn';
import type { SecurityIssue } from '../../../types/security';
import { isSelectable, severityLabel } from '../findings';

const CATEGORY_ICONS: Record<string, LucideIcon> = {
  network: Globe,
  exposure: Radio,
  skills: Puzzle,
  auth: KeyRound,
  permissions: FileLock,
  service: Server,
};
const LOW_SEVERITY_ICON = Info;

const SEVERITY_BADGES: Record<string, string> = {
  high: 'bg-accent/10 text-accent',
  medium: 'bg-amber-500/10 text-amber-600 dark:text-amber-400',
  low: 'bg-blue-500/10 text-blue-600 dark:text-blue-400',
};

export interface IssueRowProps {
  issue: SecurityIssue;
  selected: boolean;
  onToggle: (issue: SecurityIssue) => void;
}

/** One finding: its check box, icon, title, badges and description. */
export function IssueRow({ issue, selected, onToggle }: IssueRowProps) {
  const selectable = isSelectable(issue);
  const Icon = CATEGORY_ICONS[issue.category] ?? LOW_SEVERITY_ICON;
  const ticked = issue.fixed || selected;
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === ' ' || event.key === 'Enter') {
      event.preventDefault();
      onToggle(issue);
    }
  };

  return (
    <li
      role="checkbox"
      aria-checked={ticked}
      aria-disabled={!selectable}
      aria-label={issue.title}
      data-issue-id={issue.id}
      tabIndex={selectable ? 0 : -1}
      onClick={() => onToggle(issue)}
      onKeyDown={onKeyDown}
      className={cn(
        'flex items-start gap-3 rounded-xl border px-4 py-3 transition-colors',
        issue.fixed
          ? 'border-green-500/30 bg-green-500/5'
          : selected
            ? 'border-accent/40 bg-accent/5'
            : 'border-border-secondary bg-card',
        selectable ? 'cursor-pointer hover:bg-card-hover' : 'cursor-default',
      )}
    >
      <span
        aria-hidden="true"
        data-box={issue.fixed ? 'fixed' : !issue.fixable ? 'disabled' : selected ? 'selected' : 'empty'}
        className={cn(
          'mt-0.5 flex h-5 w-5 shrink-0 items-center justify-center rounded border',
          issue.fixed && 'border-green-500 bg-green-500 text-white',
          !issue.fixed && !issue.fixable && 'border-gray-300 bg-gray-100 opacity-60 dark:border-gray-600 dark:bg-gray-700',
          !issue.fixed && issue.fixable && selected && 'border-accent bg-accent text-white',
          !issue.fixed && issue.fixable && !selected && 'border-gray-300 dark:border-gray-500',
        )}
      >
        {ticked && <Check className="h-3.5 w-3.5" strokeWidth={3} />}
      </span>
      <Icon
        aria-hidden="true"
        className={cn('mt-0.5 h-5 w-5 shrink-0', issue.fixed ? 'text-green-500 dark:text-green-400' : 'text-text-secondary')}
      />
      <div className="min-w-0 flex-1">
        <div className="flex flex-wrap items-center gap-2">
          <span className={cn('font-medium text-text-primary', issue.fixed && 'line-through opacity-70')}>
            {issue.title}
          </span>
          {issue.fixed ? (
            <span className="rounded-full bg-green-500/10 px-2 py-0.5 text-xs font-medium text-green-600 dark:text-green-400">
              已修复
            </span>
          ) : (
            <span
              className={cn(
                'rounded-full px-2 py-0.5 text-xs font-medium',
                SEVERITY_BADGES[issue.severity] ?? SEVERITY_BADGES.low,
              )}
            >
              {severityLabel(issue.severity)}
            </span>
          )}
          {!issue.fixable && !issue.fixed && (
            <span className="rounded-full bg-gray-500/10 px-2 py-0.5 text-xs font-medium text-text-secondary">
              需手动处理
            </span>
          )}
        </div>
        <p className="mt-1 text-sm text-text-secondary">{issue.description}</p>
      </div>
    </li>
  );
}
