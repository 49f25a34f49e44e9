import { History, LoaderCircle, Pause, Pencil, Play, Trash2, Zap } from 'lucide-react';
import type { ReactNode } from 'react';

import { cn } from '../../../lib/cn';
import type { CronJob } from '../../../types/cron';
import { cardRows, isJobEnabled, jobMessage, jobTitle, statusBadge } from '../cronView';
import type { JobAction } from '../hooks/useCronPage';

export interface JobCardProps {
  job: CronJob;
  /** The action in flight on this job, if any: every button is disabled meanwhile. */
  busy: JobAction | null;
  onEdit: (job: CronJob) => void;
  onHistory: (job: CronJob) => void;
  onRun: (job: CronJob) => void;
  onToggle: (job: CronJob) => void;
  onRemove: (job: CronJob) => void;
}

const ACTION =
  'inline-flex items-center gap-1.5 rounded-lg border px-3 py-1.5 text-xs font-medium transition-colors ' +
  'disabled:cursor-not-allowed disabled:opacity-50';
const PLAIN = 'border-border-primary bg-card text-text-primary hover:bg-card-hover';

function badgeClass(badge: string): string {
  if (badge === '运行中') return 'bg-blue-500/10 text-blue-600 dark:text-blue-400';
  if (badge === '已停用') return 'bg-elevated text-text-secondary';
  if (badge === 'error') return 'bg-red-500/10 text-red-600 dark:text-red-400';
  return 'bg-green-500/10 text-green-700 dark:text-green-400';
}

export function JobCard({ job, busy, onEdit, onHistory, onRun, onToggle, onRemove }: JobCardProps) {
  const badge = statusBadge(job);
  const name = jobTitle(job);
  const disabled = busy !== null;
  const icon = (action: JobAction, idle: ReactNode) =>
    busy === action ? <LoaderCircle className="h-3.5 w-3.5 animate-spin" aria-hidden="true" /> : idle;
  return (
    <article
      aria-label={name}
      data-job-id={job.id}
      className="space-y-3 rounded-2xl border border-border-secondary bg-card p-5 shadow-card"
    >
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="flex min-w-0 items-center gap-2">
          <h3 className="truncate font-semibold text-text-primary">{name}</h3>
          <span
            aria-label="任务状态"
            className={cn('shrink-0 rounded-full px-2 py-0.5 text-xs font-medium', badgeClass(badge))}
          >
            {badge}
          </span>
        </div>
        <div className="flex flex-wrap gap-2">
          <button type="button" disabled={disabled} onClick={() => onEdit(job)} className={cn(ACTION, PLAIN)}>
            <Pencil className="h-3.5 w-3.5" aria-hidden="true" />
            编辑
          </button>
          <button type="button" disabled={disabled} onClick={() => onHistory(job)} className={cn(ACTION, PLAIN)}>
            <History className="h-3.5 w-3.5" aria-hidden="true" />
            运行历史
          </button>
          <button type="button" disabled={disabled} onClick={() => onRun(job)} className={cn(ACTION, PLAIN)}>
            {icon('run', <Zap className="h-3.5 w-3.5" aria-hidden="true" />)}
            立即执行
          </button>
          <button type="button" disabled={disabled} onClick={() => onToggle(job)} className={cn(ACTION, PLAIN)}>
            {icon(
              'toggle',
              isJobEnabled(job) ? (
                <Pause className="h-3.5 w-3.5" aria-hidden="true" />
              ) : (
                <Play className="h-3.5 w-3.5" aria-hidden="true" />
              ),
            )}
            {isJobEnabled(job) ? '停用' : '启用'}
          </button>
          <button
            type="button"
            disabled={disabled}
            onClick={() => onRemove(job)}
            className={cn(ACTION, 'border-red-600 bg-red-600 text-white hover:bg-red-700')}
          >
            {icon('remove', <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />)}
            删除
          </button>
        </div>
      </div>
      <dl className="grid grid-cols-1 gap-x-6 gap-y-1.5 text-sm sm:grid-cols-2 xl:grid-cols-3">
        {cardRows(job).map(([label, value]) => (
          <div key={label} className="flex min-w-0 gap-1">
            <dt className="shrink-0 text-text-tertiary">{label}</dt>
            <dd className="min-w-0 break-words text-text-primary">{value}</dd>
          </div>
        ))}
      </dl>
      <p
        aria-label="任务消息"
        className="whitespace-pre-wrap break-words rounded-lg bg-elevated px-3 py-2 text-sm text-text-secondary"
      >
        {jobMessage(job)}
      </p>
    </article>
  );
}
