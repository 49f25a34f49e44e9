import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi, isInsideApp } from '../../../lib/api';
import { listen, openWithSystem, type Unlisten } from '../../../lib/bridge';
import { errorText } from '../../../lib/errors';
import {
  BACKGROUND_RESTART_FAILED,
  BACKGROUND_START_FAILED,
  backgroundFailureReason,
  isBackgroundOutcome,
  payloadLines,
  SERVICE_LOG_EVENT,
} from '../../../lib/serviceLog';
import type { LogLinesPayload } from '../../../types/backend';
import { DEFAULT_GATEWAY_PORT, type ServiceStatus } from '../../../types/backend';
import type { AiKeyOverview } from '../../../types/dashboard';
import type { NavigateToPage, ServiceActionTask } from '../../../types/pages';
import {
  probePort,
  runReadinessProbe,
  waitForRestart,
  waitForStart,
  waitForStop,
  waitForTaskEnd,
  type Sleep,
  type WaitResult,
} from '../readiness';
import { anyProviderHasKey } from '../serviceView';

export const STARTING_MESSAGE = '正在启动 OpenClaw 服务，先拉起后台进程，再等待网页可访问...';
export const STARTED_MESSAGE = '服务已启动，现在可以到右上角复制访问链接，或者直接打开网页。';
export const START_PENDING_MESSAGE = '服务还在启动中，请继续观察终端输出。';
export const STOPPING_MESSAGE = '正在停止 OpenClaw 服务，过程会同步显示在终端中';
export const STOP_PENDING_SUFFIX = '，请继续观察终端输出。';
export const RESTARTING_MESSAGE = '正在重启 OpenClaw 服务，先停止旧进程，再等待网页重新可访问...';
export const RESTARTED_MESSAGE = '服务已重启，现在可以继续使用。';
export const RESTART_PENDING_MESSAGE = '服务还在重启中，请继续观察终端输出。';

const realSleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

interface BackgroundWatch {
  /** The reason of the failure line with the given label, once one came. */
  failure: () => string | null;
  /** True once any background start or restart has reported its outcome. */
  ended: () => boolean;
  stop: () => void;
}

/**
 * Listens for the outcome lines of background tasks. Registered before the command is sent:
 * a start that fails at once reports before its answer is read.
 */
async function watchBackgroundTask(failureLabel: string): Promise<BackgroundWatch> {
  let reason: string | null = null;
  let ended = false;
  let unlisten: Unlisten | null = null;
  try {
    unlisten = await listen<LogLinesPayload>(SERVICE_LOG_EVENT, ({ payload }) => {
      for (const line of payloadLines(payload)) {
        reason = backgroundFailureReason(line, failureLabel) ?? reason;
        ended = ended || isBackgroundOutcome(line);
      }
    });
  } catch {
    // Without the stream the waits run their course, as before.
    ended = true;
  }
  return { failure: () => reason, ended: () => ended, stop: () => unlisten?.() };
}

/** Opens the gateway's web dashboard; on any failure a new window on the local address. */
export async function openWebDashboard(port: number | undefined): Promise<void> {
  try {
    const address = String(await BackendApi.getDashboardUrl());
    await openWithSystem(address);
  } catch (error) {
    console.error('打开 Dashboard 失败:', error);
    window.open(`http://127.0.0.1:${port ?? DEFAULT_GATEWAY_PORT}`, '_blank');
  }
}

export interface ServiceActionInputs {
  /** The page's last status: the restart notes its pid, the dashboard link falls back to its port. */
  status: ServiceStatus | null;
  refreshStatus: () => Promise<ServiceStatus | undefined>;
  onRefreshServiceStatus: () => Promise<ServiceStatus | undefined>;
  onNavigateToPage: NavigateToPage;
  serviceActionTask: ServiceActionTask;
  onServiceActionTaskChange: (task: ServiceActionTask) => void;
  /** Told of every message an action shows, also after the page is left. */
  onMessage?: (message: string) => void;
  sleep?: Sleep;
}

export interface ServiceActions {
  /** The page's task when set, else the frame's. */
  task: ServiceActionTask;
  message: string | null;
  setMessage: (message: string | null) => void;
  keyDialogOpen: boolean;
  requestStart: () => Promise<void>;
  stop: () => Promise<void>;
  restart: () => Promise<void>;
  /** The dialog's three answers. */
  closeKeyDialog: () => void;
  goToAiSettings: () => void;
  startWithoutKey: () => Promise<void>;
}

/** Start, stop and restart with their waits; one action at a time, and only inside the app. */
export function useServiceActions({
  status,
  refreshStatus,
  onRefreshServiceStatus,
  onNavigateToPage,
  serviceActionTask,
  onServiceActionTaskChange,
  onMessage,
  sleep = realSleep,
}: ServiceActionInputs): ServiceActions {
  const [localTask, setLocalTask] = useState<ServiceActionTask>(null);
  const [message, setMessageState] = useState<string | null>(null);
  const [keyDialogOpen, setKeyDialogOpen] = useState(false);
  const mounted = useRef(true);
  const acting = useRef(false);
  const task = localTask ?? serviceActionTask;
  const taskRef = useRef(task);
  taskRef.current = task;
  const statusRef = useRef(status);
  statusRef.current = status;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const onMessageRef = useRef(onMessage);
  onMessageRef.current = onMessage;

  // The wait goes on after the page is left; only the frame then hears of it.
  const setMessage = useCallback((next: string | null) => {
    if (next !== null) onMessageRef.current?.(next);
    if (mounted.current) setMessageState(next);
  }, []);

  const setTasks = useCallback(
    (next: ServiceActionTask) => {
      if (mounted.current) setLocalTask(next);
      onServiceActionTaskChange(next);
    },
    [onServiceActionTaskChange],
  );

  const canAct = () => isInsideApp() && !acting.current && taskRef.current === null;

  const probe = useCallback(
    () =>
      runReadinessProbe({
        probeReady: BackendApi.probeServiceReady,
        refreshFrameStatus: onRefreshServiceStatus,
        fetchPageStatus: refreshStatus,
      }),
    [onRefreshServiceStatus, refreshStatus],
  );

  const refreshBoth = useCallback(
    () => Promise.all([onRefreshServiceStatus().catch(() => undefined), refreshStatus()]),
    [onRefreshServiceStatus, refreshStatus],
  );

  // A start or restart: the command answers at once, the wait follows the gateway.
  const runWaited = useCallback(
    async (plan: {
      task: 'starting' | 'restarting';
      opening: string;
      call: () => Promise<unknown>;
      wait: (onMessage: (message: string) => void, failed: () => string | null) => Promise<WaitResult>;
      ready: string;
      pending: string;
      failure: string;
      /** The outcome line of the background task when it fails. */
      failureLine: string;
    }) => {
      setTasks(plan.task);
      setMessage(plan.opening);
      const watch = await watchBackgroundTask(plan.failureLine);
      try {
        setMessage(String(await plan.call()));
        const result = await plan.wait(setMessage, watch.failure);
        if (result.ready) {
          setMessage(plan.ready);
          void openWebDashboard(result.probe ? probePort(result.probe, statusRef.current) : undefined);
          void refreshBoth();
          // The buttons come back once the core's task is over too: a restart pressed before
          // would only be answered busy.
          await waitForTaskEnd({ ended: watch.ended, sleep });
        } else {
          setMessage(result.failure ? `${plan.failure}${result.failure}` : plan.pending);
          await refreshBoth();
        }
      } catch (error) {
        setMessage(`${plan.failure}${errorText(error)}`);
      } finally {
        watch.stop();
        setTasks(null);
        acting.current = false;
      }
    },
    [refreshBoth, setMessage, setTasks, sleep],
  );

  const runStart = useCallback(
    () =>
      runWaited({
        task: 'starting',
        opening: STARTING_MESSAGE,
        call: BackendApi.startService,
        wait: (onMessage, failed) => waitForStart({ probe, sleep, onMessage, failed }),
        ready: STARTED_MESSAGE,
        pending: START_PENDING_MESSAGE,
        failure: '启动失败: ',
        failureLine: BACKGROUND_START_FAILED,
      }),
    [probe, runWaited, sleep],
  );

  const requestStart = useCallback(async () => {
    if (!canAct()) return;
    acting.current = true;
    try {
      const overview = (await BackendApi.getAIConfig()) as AiKeyOverview;
      if (!anyProviderHasKey(overview)) {
        acting.current = false;
        if (mounted.current) setKeyDialogOpen(true);
        return;
      }
    } catch {
      // Without the overview the start goes on: a missing key is only a warning.
    }
    await runStart();
  }, [runStart]);

  const startWithoutKey = useCallback(async () => {
    setKeyDialogOpen(false);
    if (!canAct()) return;
    acting.current = true;
    await runStart();
  }, [runStart]);

  const closeKeyDialog = useCallback(() => setKeyDialogOpen(false), []);

  const goToAiSettings = useCallback(() => {
    setKeyDialogOpen(false);
    void onNavigateToPage('ai');
  }, [onNavigateToPage]);

  const stop = useCallback(async () => {
    if (!canAct()) return;
    acting.current = true;
    setTasks('stopping');
    setMessage(STOPPING_MESSAGE);
    try {
      const answer = String(await BackendApi.stopService());
      const down = await waitForStop({ refreshBoth, sleep });
      setMessage(down ? answer : `${answer}${STOP_PENDING_SUFFIX}`);
    } catch (error) {
      setMessage(`停止失败: ${errorText(error)}`);
    } finally {
      setTasks(null);
      acting.current = false;
    }
  }, [refreshBoth, setMessage, setTasks, sleep]);

  const restart = useCallback(async () => {
    if (!canAct()) return;
    acting.current = true;
    const previousPid = statusRef.current?.pid ?? undefined;
    await runWaited({
      task: 'restarting',
      opening: RESTARTING_MESSAGE,
      call: BackendApi.restartService,
      wait: (onMessage, failed) => waitForRestart({ probe, sleep, onMessage, previousPid, failed }),
      ready: RESTARTED_MESSAGE,
      pending: RESTART_PENDING_MESSAGE,
      failure: '重启失败: ',
      failureLine: BACKGROUND_RESTART_FAILED,
    });
  }, [probe, runWaited, sleep]);

  return {
    task,
    message,
    setMessage,
    keyDialogOpen,
    requestStart,
    stop,
    restart,
    closeKeyDialog,
    goToAiSettings,
    startWithoutKey,
  };
}
