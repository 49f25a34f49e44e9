import { LoaderCircle } from 'lucide-react';

import { Modal } from '../../../components/ui';
import type { CronRun } from '../../../types/cron';
import { formatTime, resultText, runEnd, runStart, textField } from '../cronView';
import { MessageBox } from './MessageBox';

export interface HistoryModalProps {
  /** The job's name; no modal without one. */
  jobName: string | null;
  runs: CronRun[];
  loading: boolean;
  error: string | null;
  onClose: () => void;
}

export function HistoryModal({ jobName, runs, loading, error, onClose }: HistoryModalProps) {
  let body;
  if (loading) {
    body = (
      <p className="flex items-center justify-center gap-2 py-8 text-sm text-text-secondary">
        <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
        正在加载运行历史...
      </p>
    );
  } else if (runs.length === 0) {
    body = <p className="py-8 text-center text-sm text-text-secondary">还没有运行历史记录。</p>;
  } else {
    body = (
      <ul aria-label="运行记录" className="space-y-3">
        {runs.map((run, index) => {
          const result = resultText(run.result);
          const runId = textField(run.runId);
          const summary = textField(run.summary);
          const runError = textField(run.error);
          return (
            <li key={`${index}:${runId ?? ""}`} className="space-y-2 rounded-lg border border-border-secondary p-3 text-sm text-text-primary">
              <div className="flex flex-wrap items-center gap-2">
                <span className="font-semibold text-text-primary">{textField(run.status) ?? 'unknown'}</span>
                {runId && (
                  <span className="break-all rounded-md bg-elevated px-2 py-0.5 font-mono text-xs text-text-secondary">{runId}</span>
                )}
              </div>
              <div className="flex flex-wrap gap-x-6 gap-y-1 text-xs text-text-secondary">
                <span>{`开始：${formatTime(runStart(run))}`}</span>
                <span>{`结束：${formatTime(runEnd(run))}`}</span>
              </div>
              {summary && <p className="whitespace-pre-wrap break-words">{summary}</p>}
              {runError && (
                <p className="whitespace-pre-wrap break-words rounded-md bg-red-50 px-3 py-2 text-red-600 dark:bg-red-500/10 dark:text-red-400">{runError}</p>
              )}
              {result !== null && (
                <pre className="max-h-60 overflow-auto whitespace-pre-wrap break-words rounded-md bg-card-hover px-3 py-2 font-mono text-xs text-text-primary">
                  {result}
                </pre>
              )}
            </li>
          );
        })}
      </ul>
    );
  }
  return (
    <Modal
      isOpen={jobName !== null}
      onClose={onClose}
      closeOnEsc
      title={`运行历史 · ${jobName ?? ''}`}
      panelClassName="max-w-2xl"
    >
      {error && <MessageBox kind="error" text={error} />}
      {body}
    </Modal>
  );
}
