// The waits that follow a start, a restart and a stop: small loops over an injected probe
// and sleep, so that they run alike in the window and under fake timers.
import type { ServiceStatus } from '../../types/backend';

export type Sleep = (ms: number) => Promise<void>;

export const MAX_READINESS_PROBES = 45;
export const PAUSE_WHILE_RUNNING_MS = 450;
export const PAUSE_WHILE_DOWN_MS = 600;
export const MAX_STOP_CHECKS = 8;
export const STOP_CHECK_PAUSE_MS = 500;
export const MAX_TASK_END_CHECKS = 100;
export const TASK_END_CHECK_PAUSE_MS = 100;

export const START_PROBE_MESSAGES: Readonly<Record<number, string>> = {
  2: '服务进程已拉起，正在等待网页层可访问...',
  8: '服务仍在初始化，请继续观察终端输出...',
};
export const RESTART_DOWN_MESSAGES: Readonly<Record<number, string>> = {
  2: '旧服务已退出，正在等待新进程拉起...',
  8: '新进程已拉起，正在等待网页层重新可访问...',
};
export const RESTART_UP_MESSAGES: Readonly<Record<number, string>> = {
  1: '旧服务仍在退出，正在等待新进程接管...',
  6: '重启命令已发出，正在等待旧进程完全退出...',
};

/** One readiness probe: the readiness command, the frame's refresh and the page's own status. */
export interface ReadinessProbe {
  httpReady: boolean;
  latestStatus?: ServiceStatus;
  fetchedStatus?: ServiceStatus;
}

export interface ProbeSources {
  probeReady: () => Promise<unknown>;
  refreshFrameStatus: () => Promise<ServiceStatus | undefined>;
  fetchPageStatus: () => Promise<ServiceStatus | undefined>;
}

/** Runs the three calls at once; a failed call reads as not ready or no status. */
export async function runReadinessProbe(sources: ProbeSources): Promise<ReadinessProbe> {
  const [ready, latestStatus, fetchedStatus] = await Promise.all([
    sources.probeReady().then(
      (answer) => answer === true,
      () => false,
    ),
    sources.refreshFrameStatus().catch(() => undefined),
    sources.fetchPageStatus().catch(() => undefined),
  ]);
  return { httpReady: ready, latestStatus: latestStatus ?? undefined, fetchedStatus: fetchedStatus ?? undefined };
}

export function probeRunning(probe: ReadinessProbe): boolean {
  return probe.latestStatus?.running === true || probe.fetchedStatus?.running === true;
}

export function probePid(probe: ReadinessProbe): number | undefined {
  return probe.fetchedStatus?.pid ?? probe.latestStatus?.pid ?? undefined;
}

export function probePort(probe: ReadinessProbe, pageStatus?: ServiceStatus | null): number | undefined {
  return probe.fetchedStatus?.port ?? probe.latestStatus?.port ?? pageStatus?.port ?? undefined;
}

export interface WaitResult {
  ready: boolean;
  /** The last probe run. */
  probe: ReadinessProbe | null;
  /** The reason the background start or restart gave up with, when it did. */
  failure?: string;
}

interface WaitOptions {
  probe: () => Promise<ReadinessProbe>;
  sleep: Sleep;
  onMessage: (message: string) => void;
  /** The background task's failure once it has reported one: the wait ends with it. */
  failed?: () => string | null;
}

const pauseAfter = (probe: ReadinessProbe) => (probeRunning(probe) ? PAUSE_WHILE_RUNNING_MS : PAUSE_WHILE_DOWN_MS);

/** Waits for a started gateway to answer HTTP: at most 45 probes, the first at once. */
export async function waitForStart({ probe, sleep, onMessage, failed }: WaitOptions): Promise<WaitResult> {
  let last: ReadinessProbe | null = null;
  for (let index = 0; index < MAX_READINESS_PROBES; index += 1) {
    last = await probe();
    if (last.httpReady) return { ready: true, probe: last };
    const failure = failed?.();
    if (failure) return { ready: false, probe: last, failure };
    const message = START_PROBE_MESSAGES[index];
    if (message) onMessage(message);
    if (index + 1 < MAX_READINESS_PROBES) await sleep(pauseAfter(last));
  }
  return { ready: false, probe: last };
}

/**
 * Waits for the restarted gateway. An old gateway that still answers is not the new one:
 * readiness counts only once the gateway was seen down or answers under another pid.
 */
export async function waitForRestart({
  probe,
  sleep,
  onMessage,
  previousPid,
  failed,
}: WaitOptions & { previousPid: number | undefined }): Promise<WaitResult> {
  let seenDown = false;
  let last: ReadinessProbe | null = null;
  for (let index = 0; index < MAX_READINESS_PROBES; index += 1) {
    last = await probe();
    if (!probeRunning(last) || !last.httpReady) seenDown = true;
    const pid = probePid(last);
    const pidChanged = previousPid !== undefined && pid !== undefined && pid !== previousPid;
    if (last.httpReady && (seenDown || pidChanged)) return { ready: true, probe: last };
    const failure = failed?.();
    if (failure) return { ready: false, probe: last, failure };
    const message = (seenDown ? RESTART_DOWN_MESSAGES : RESTART_UP_MESSAGES)[index];
    if (message) onMessage(message);
    if (index + 1 < MAX_READINESS_PROBES) await sleep(pauseAfter(last));
  }
  return { ready: false, probe: last };
}

/** Waits until neither status says running: at most 8 checks, 500 ms apart. True when it went down. */
export async function waitForStop({
  refreshBoth,
  sleep,
}: {
  refreshBoth: () => Promise<(ServiceStatus | undefined)[]>;
  sleep: Sleep;
}): Promise<boolean> {
  for (let attempt = 0; attempt < MAX_STOP_CHECKS; attempt += 1) {
    const statuses = await refreshBoth();
    if (!statuses.some((status) => status?.running === true)) return true;
    if (attempt + 1 < MAX_STOP_CHECKS) await sleep(STOP_CHECK_PAUSE_MS);
  }
  return false;
}

/**
 * Waits, at most 100 checks 100 ms apart, until the core's background start or restart has
 * ended. The gateway answers a moment before the task that started it notices and ends, and
 * until then the core answers another start or restart as busy.
 */
export async function waitForTaskEnd({ ended, sleep }: { ended: () => boolean; sleep: Sleep }): Promise<void> {
  for (let check = 1; check < MAX_TASK_END_CHECKS && !ended(); check += 1) {
    await sleep(TASK_END_CHECK_PAUSE_MS);
  }
}
