import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi, isInsideApp } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import type { CronJob, CronRun } from '../../../types/cron';
import {
  cleanFailure,
  DEFAULT_FORM,
  formFromJob,
  jobArgs,
  jobsOf,
  jobTitle,
  runsOf,
  type AgentEntry,
  type JobForm,
} from '../cronView';

export type JobAction = 'toggle' | 'run' | 'remove';

export interface CronPageState {
  jobs: CronJob[];
  agents: AgentEntry[];
  models: string[];
  loading: boolean;
  creating: boolean;
  saving: boolean;
  startingService: boolean;
  /** The action in flight on each job that has one. */
  busy: Record<string, JobAction>;
  error: string | null;
  success: string | null;
  createForm: JobForm;
  setCreateForm: (change: (form: JobForm) => JobForm) => void;
  editing: CronJob | null;
  editForm: JobForm;
  setEditForm: (change: (form: JobForm) => JobForm) => void;
  historyJob: CronJob | null;
  runs: CronRun[];
  historyLoading: boolean;
  refresh: () => Promise<void>;
  create: () => Promise<void>;
  openEdit: (job: CronJob) => void;
  closeEdit: () => void;
  saveEdit: () => Promise<void>;
  toggle: (job: CronJob) => Promise<void>;
  runNow: (job: CronJob) => Promise<void>;
  remove: (job: CronJob) => Promise<void>;
  openHistory: (job: CronJob) => Promise<void>;
  closeHistory: () => void;
  startService: () => Promise<void>;
}

// After `start_service` answers, the gateway still has to come up before `openclaw cron` reaches it.
export const GATEWAY_READY_PROBES = 45;
export const GATEWAY_PROBE_PAUSE_MS = 1000;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The scheduled-tasks page's data and actions; nothing is polled. */
export function useCronPage(): CronPageState {
  const inside = isInsideApp();
  const [jobs, setJobs] = useState<CronJob[]>([]);
  const [agents, setAgents] = useState<AgentEntry[]>([]);
  const [models, setModels] = useState<string[]>([]);
  const [loading, setLoading] = useState(inside);
  const [creating, setCreating] = useState(false);
  const [saving, setSaving] = useState(false);
  const [startingService, setStartingService] = useState(false);
  const [busy, setBusy] = useState<Record<string, JobAction>>({});
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [createForm, setCreateFormState] = useState<JobForm>(DEFAULT_FORM);
  const [editing, setEditing] = useState<CronJob | null>(null);
  const [editForm, setEditFormState] = useState<JobForm>(DEFAULT_FORM);
  const [historyJob, setHistoryJob] = useState<CronJob | null>(null);
  const [runs, setRuns] = useState<CronRun[]>([]);
  const [historyLoading, setHistoryLoading] = useState(false);
  const mounted = useRef(true);
  const historyFor = useRef<string | null>(null);
  // Loads may answer out of order: only the latest one's answer is shown.
  const latestLoad = useRef(0);

  const ifMounted = useCallback(<T,>(set: (value: T) => void) => (value: T) => {
    if (mounted.current) set(value);
  }, []);

  const loadJobs = useCallback(async () => {
    if (!isInsideApp()) return;
    const load = ++latestLoad.current;
    const current = () => mounted.current && load === latestLoad.current;
    setLoading(true);
    setError(null);
    try {
      const list = jobsOf(await BackendApi.listCronJobs(true));
      if (current()) setJobs(list);
    } catch (failure) {
      if (current()) setError(`读取 Cron 任务失败: ${cleanFailure(errorText(failure))}`);
    } finally {
      if (current()) setLoading(false);
    }
  }, []);

  const loadChoices = useCallback(async () => {
    if (!isInsideApp()) return;
    const [agentList, overview] = await Promise.allSettled([BackendApi.getAgentsList(), BackendApi.getAIConfig()]);
    if (!mounted.current) return;
    if (agentList.status === 'fulfilled') {
      setAgents(Array.isArray(agentList.value) ? (agentList.value as AgentEntry[]) : []);
    }
    if (overview.status === 'fulfilled') {
      const available = (overview.value as { available_models?: unknown } | null)?.available_models;
      setModels(Array.isArray(available) ? available.filter((m): m is string => typeof m === 'string') : []);
    }
    const failed = [agentList, overview].find((o): o is PromiseRejectedResult => o.status === 'rejected');
    if (failed) setError(`读取 Cron 表单候选失败: ${cleanFailure(errorText(failed.reason))}`);
  }, []);

  const refresh = useCallback(async () => {
    await Promise.all([loadJobs(), loadChoices()]);
  }, [loadJobs, loadChoices]);

  useEffect(() => {
    mounted.current = true;
    void refresh();
    return () => {
      mounted.current = false;
    };
  }, [refresh]);

  /** Runs one action: clears both texts, shows its success text or its prefixed failure, reloads on success. */
  const act = useCallback(
    async (call: () => Promise<unknown>, done: string, prefix: string, after?: () => void): Promise<boolean> => {
      setError(null);
      setSuccess(null);
      try {
        await call();
        if (!mounted.current) return true;
        after?.();
        setSuccess(done);
        await loadJobs();
        return true;
      } catch (failure) {
        if (mounted.current) setError(`${prefix}${errorText(failure)}`);
        return false;
      }
    },
    [loadJobs],
  );

  const create = useCallback(async () => {
    setCreating(true);
    await act(
      () => BackendApi.addCronJob(...jobArgs(createForm)),
      'Cron 任务已创建',
      '创建 Cron 任务失败: ',
      () => setCreateFormState(DEFAULT_FORM),
    );
    ifMounted(setCreating)(false);
  }, [act, createForm, ifMounted]);

  const openEdit = useCallback((job: CronJob) => {
    setEditing(job);
    setEditFormState(formFromJob(job));
  }, []);

  const closeEdit = useCallback(() => setEditing(null), []);

  const saveEdit = useCallback(async () => {
    if (!editing) return;
    const { id } = editing;
    setSaving(true);
    await act(() => BackendApi.updateCronJob(id, ...jobArgs(editForm)), '任务已更新', '更新任务失败: ', () =>
      setEditing(null),
    );
    ifMounted(setSaving)(false);
  }, [act, editing, editForm, ifMounted]);

  const onJob = useCallback(
    async (job: CronJob, action: JobAction, call: () => Promise<unknown>, done: string, prefix: string) => {
      setBusy((all) => ({ ...all, [job.id]: action }));
      await act(call, done, prefix);
      if (mounted.current) {
        setBusy(({ [job.id]: _ended, ...others }) => others);
      }
    },
    [act],
  );

  const toggle = useCallback(
    (job: CronJob) => {
      const enable = job.enabled === false;
      return onJob(
        job,
        'toggle',
        () => BackendApi.setCronJobEnabled(job.id, enable),
        enable ? '任务已启用' : '任务已停用',
        '更新任务状态失败: ',
      );
    },
    [onJob],
  );

  const runNow = useCallback(
    (job: CronJob) =>
      onJob(job, 'run', () => BackendApi.runCronJob(job.id, false), '任务已提交执行', '执行任务失败: '),
    [onJob],
  );

  const remove = useCallback(
    async (job: CronJob) => {
      if (!window.confirm(`确认删除 Cron 任务“${jobTitle(job)}”吗？`)) return;
      await onJob(job, 'remove', () => BackendApi.removeCronJob(job.id), '任务已删除', '删除任务失败: ');
    },
    [onJob],
  );

  const openHistory = useCallback(async (job: CronJob) => {
    historyFor.current = job.id;
    setHistoryJob(job);
    setRuns([]);
    setHistoryLoading(true);
    setError(null);
    try {
      const answer = await BackendApi.getCronJobRuns(job.id, 20);
      if (mounted.current && historyFor.current === job.id) setRuns(runsOf(answer));
    } catch (failure) {
      if (mounted.current && historyFor.current === job.id) setError(`读取运行历史失败: ${errorText(failure)}`);
    } finally {
      if (mounted.current && historyFor.current === job.id) setHistoryLoading(false);
    }
  }, []);

  const closeHistory = useCallback(() => {
    historyFor.current = null;
    setHistoryJob(null);
    setRuns([]);
    setHistoryLoading(false);
  }, []);

  const startService = useCallback(async () => {
    setStartingService(true);
    setError(null);
    setSuccess(null);
    try {
      await BackendApi.startService();
      if (!mounted.current) return;
      setSuccess('服务已启动，正在重新加载定时任务');
      for (let probe = 0; probe < GATEWAY_READY_PROBES && mounted.current; probe += 1) {
        const ready = await BackendApi.probeServiceReady().then(
          (answer) => answer === true,
          () => true, // no readiness to wait for: let the reload tell
        );
        if (ready) break;
        await pause(GATEWAY_PROBE_PAUSE_MS);
      }
      if (mounted.current) await refresh();
    } catch (failure) {
      if (mounted.current) setError(`启动服务失败: ${cleanFailure(errorText(failure))}`);
    } finally {
      if (mounted.current) setStartingService(false);
    }
  }, [refresh]);

  const setCreateForm = useCallback((change: (form: JobForm) => JobForm) => setCreateFormState(change), []);
  const setEditForm = useCallback((change: (form: JobForm) => JobForm) => setEditFormState(change), []);

  return {
    jobs,
    agents,
    models,
    loading,
    creating,
    saving,
    startingService,
    busy,
    error,
    success,
    createForm,
    setCreateForm,
    editing,
    editForm,
    setEditForm,
    historyJob,
    runs,
    historyLoading,
    refresh,
    create,
    openEdit,
    closeEdit,
    saveEdit,
    toggle,
    runNow,
    remove,
    openHistory,
    closeHistory,
    startService,
  };
}
