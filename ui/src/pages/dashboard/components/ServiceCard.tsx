import { LoaderCircle, Power, RefreshCw } from 'lucide-react';

import { Button } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import type { ServiceStatus } from '../../../types/backend';
import type { ServiceActionTask } from '../../../types/pages';
import { memoryText, portText, serviceButtons } from '../serviceView';

export interface ServiceCardProps {
  status: ServiceStatus | null;
  task: ServiceActionTask;
  /** The service message, else the frame's install message; hidden when neither. */
  message: string | null;
  onStart: () => void;
  onStop: () => void;
  onRestart: () => void;
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-xl bg-elevated px-4 py-3">
      <dt className="text-xs text-text-secondary">{label}</dt>
      <dd className="mt-1 font-mono text-lg font-semibold text-text-primary">{value}</dd>
    </div>
  );
}

/** The gateway's card: its state message, the start or stop button, restart, port and memory. */
export function ServiceCard({ status, task, message, onStart, onStop, onRestart }: ServiceCardProps) {
  const buttons = serviceButtons(task, status?.running === true);
  return (
    <section
      aria-label="OpenClaw 核心引擎"
      className="flex flex-col gap-6 rounded-2xl border border-border-secondary bg-card p-6 shadow-card md:flex-row"
    >
      <div className="min-w-0 flex-1">
        <h2 className="text-lg font-semibold text-text-primary">OpenClaw 核心引擎</h2>
        <p className="mt-1 text-sm text-text-secondary">管理本地 Agent 服务的生命周期</p>
        {message && (
          <p
            role="status"
            className="mt-4 rounded-lg border border-border-secondary bg-elevated px-3 py-2 text-sm text-text-primary"
          >
            {message}
          </p>
        )}
        {status?.port_error && (
          <p
            role="alert"
            className="mt-4 rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-600 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-400"
          >
            {status.port_error}
          </p>
        )}
        <div className="mt-4 flex flex-wrap gap-3">
          <Button
            variant={buttons.primaryVariant}
            data-variant={buttons.primaryVariant}
            disabled={buttons.busy}
            onClick={buttons.primaryAction === 'start' ? onStart : onStop}
          >
            {buttons.busy ? (
              <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
            ) : (
              <Power className="h-4 w-4" aria-hidden="true" />
            )}
            {buttons.primaryLabel}
          </Button>
          <Button variant="secondary" disabled={buttons.busy} onClick={onRestart}>
            <RefreshCw className={cn('h-4 w-4', buttons.busy && 'animate-spin')} aria-hidden="true" />
            {buttons.restartLabel}
          </Button>
        </div>
      </div>
      <dl className="grid shrink-0 gap-3 md:w-44">
        <Figure label="运行端口" value={portText(status?.port)} />
        <Figure label="内存占用" value={memoryText(status?.memory_mb)} />
      </dl>
    </section>
  );
}
