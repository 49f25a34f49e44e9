// OpenClaw's scheduled-task records as `openclaw cron` prints them, passed through the core
// unchanged. Every member may be missing; 2026.5 names some of them differently from the
// older records (`expr`/`cron`, `at`/`atMs`, the payload's tool and model fields).

export interface CronSchedule {
  kind?: string;
  expr?: string;
  cron?: string;
  tz?: string;
  everyMs?: number;
  at?: string;
  atMs?: number;
}

export interface CronPayload {
  kind?: string;
  message?: string;
  text?: string;
  model?: string;
  thinking?: string;
  lightContext?: boolean;
  toolsAllow?: string[];
}

export interface CronDelivery {
  mode?: string;
  channel?: string;
  to?: string;
  bestEffort?: boolean;
}

export interface CronJobState {
  nextRunAtMs?: number;
  lastRunAtMs?: number;
  lastStatus?: string;
  runningAtMs?: number;
}

export interface CronJob {
  id: string;
  name?: string;
  enabled?: boolean;
  schedule?: CronSchedule;
  payload?: CronPayload;
  agentId?: string;
  sessionTarget?: string;
  delivery?: CronDelivery;
  lightContext?: boolean;
  model?: string;
  thinking?: string;
  tools?: string[];
  state?: CronJobState;
}

/** One run of a job's history: 2026.5 answers `runAtMs` and `durationMs`, older records the two ends. */
export interface CronRun {
  runId?: string;
  status?: string;
  runAtMs?: number;
  durationMs?: number;
  startedAtMs?: number;
  finishedAtMs?: number;
  ts?: number;
  summary?: string;
  error?: string;
  result?: unknown;
}
