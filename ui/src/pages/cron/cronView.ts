// What the scheduled-tasks page reads out of OpenClaw's job and run records, and the job form.
// 2026.5.7 answers `schedule.expr`, `schedule.at` (ISO time) and keeps tools, model, thinking
// and light context in `payload`; the older names are read as the fallback.
import { DEFAULT_TOOL_GROUPS, parseCommaList, type ToolOptionGroup } from '../../components/editing';
import type { CronJob, CronRun } from '../../types/cron';

export type ScheduleKind = 'cron' | 'every' | 'at';

export interface JobForm {
  name: string;
  scheduleKind: ScheduleKind;
  scheduleValue: string;
  tz: string;
  message: string;
  agentId: string;
  sessionTarget: string;
  noDeliver: boolean;
  announce: boolean;
  channel: string;
  destination: string;
  bestEffortDeliver: boolean;
  lightContext: boolean;
  model: string;
  thinking: string;
  /** Comma-separated tool ids. */
  tools: string;
}

export const DEFAULT_FORM: JobForm = {
  name: '',
  scheduleKind: 'cron',
  scheduleValue: '0 9 * * *',
  tz: '',
  message: '',
  agentId: '',
  sessionTarget: 'isolated',
  // Internal by default, as the form's badge says; without the flag OpenClaw would announce
  // the result to the last chat channel.
  noDeliver: true,
  announce: false,
  channel: '',
  destination: '',
  bestEffortDeliver: false,
  lightContext: false,
  model: '',
  thinking: '',
  tools: '',
};

export const GATEWAY_HINT = '无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。';
export const NO_MESSAGE = '无任务消息';

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const textOf = (value: unknown): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value : undefined;
const numberOf = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isFinite(value) ? value : undefined;
const textList = (value: unknown): string[] | undefined =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : undefined;

/** A member that is a non-blank text, else nothing. */
export const textField = (value: unknown): string | undefined => textOf(value);

/** The jobs of a `list_cron_jobs` answer: its `jobs` records that carry an id. */
export function jobsOf(answer: unknown): CronJob[] {
  if (!isObject(answer) || !Array.isArray(answer.jobs)) return [];
  return answer.jobs.filter((job): job is CronJob => isObject(job) && typeof job.id === 'string');
}

export interface JobSchedule {
  kind?: string;
  expr?: string;
  tz?: string;
  everyMs?: number;
  atMs?: number;
}

export function jobSchedule(job: CronJob): JobSchedule {
  const schedule: Record<string, unknown> = isObject(job.schedule) ? job.schedule : {};
  const at = textOf(schedule.at);
  const parsedAt = at === undefined ? NaN : Date.parse(at);
  return {
    kind: textOf(schedule.kind),
    expr: textOf(schedule.expr) ?? textOf(schedule.cron),
    tz: textOf(schedule.tz),
    everyMs: numberOf(schedule.everyMs),
    atMs: Number.isNaN(parsedAt) ? numberOf(schedule.atMs) : parsedAt,
  };
}

const payloadOf = (job: CronJob): Record<string, unknown> => (isObject(job.payload) ? job.payload : {});

export function jobTools(job: CronJob): string[] {
  return textList(payloadOf(job).toolsAllow) ?? textList(job.tools) ?? [];
}
export function jobModel(job: CronJob): string | undefined {
  return textOf(payloadOf(job).model) ?? textOf(job.model);
}
export function jobThinking(job: CronJob): string | undefined {
  return textOf(payloadOf(job).thinking) ?? textOf(job.thinking);
}
export function jobLightContext(job: CronJob): boolean {
  const inPayload = payloadOf(job).lightContext;
  return (typeof inPayload === 'boolean' ? inPayload : job.lightContext) === true;
}
export function jobMessage(job: CronJob): string {
  const payload = payloadOf(job);
  return textOf(payload.message) ?? textOf(payload.text) ?? NO_MESSAGE;
}
const deliveryOf = (job: CronJob): Record<string, unknown> => (isObject(job.delivery) ? job.delivery : {});

/** The job's name, or its id when it has none. */
export const jobTitle = (job: CronJob): string => textOf(job.name) ?? job.id;

/** A job without `enabled` counts as running. */
export const isJobEnabled = (job: CronJob): boolean => job.enabled !== false;

export function statusBadge(job: CronJob): string {
  const state: Record<string, unknown> = isObject(job.state) ? job.state : {};
  if (numberOf(state.runningAtMs) !== undefined) return '运行中';
  if (isJobEnabled(job)) return textOf(state.lastStatus) ?? '已启用';
  return '已停用';
}

export function kindLabel(kind: string | undefined): string {
  if (kind === 'every') return '固定间隔';
  if (kind === 'at') return '单次执行';
  return 'Cron';
}

/** A time in the local "zh-CN" form with a 24-hour clock, or "暂无". */
export function formatTime(ms: unknown): string {
  const value = numberOf(ms);
  if (value === undefined) return '暂无';
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '暂无' : date.toLocaleString('zh-CN', { hour12: false });
}

export function scheduleText(job: CronJob): string {
  const s = jobSchedule(job);
  if (s.kind === 'cron' && s.expr !== undefined) return s.tz ? `${s.expr} (${s.tz})` : s.expr;
  if (s.kind === 'every' && s.everyMs !== undefined) return `每 ${Math.round(s.everyMs / 60000)} 分钟`;
  if (s.kind === 'at' && s.atMs !== undefined) return `单次 ${formatTime(s.atMs)}`;
  return s.expr ?? '未识别的调度配置';
}

export function deliveryText(job: CronJob): string {
  const delivery = deliveryOf(job);
  if (delivery.mode !== 'announce') return '内部运行';
  const to = textOf(delivery.to);
  return `announce · ${textOf(delivery.channel) ?? 'last'}${to ? ` / ${to}` : ''}`;
}

/** The labelled values of a job card, in their order. */
export function cardRows(job: CronJob): [label: string, value: string][] {
  const s = jobSchedule(job);
  const state: Record<string, unknown> = isObject(job.state) ? job.state : {};
  const tools = jobTools(job);
  return [
    ['类型：', kindLabel(s.kind)],
    ['调度：', scheduleText(job)],
    ['时区：', s.tz ?? '默认'],
    ['会话：', textOf(job.sessionTarget) ?? 'isolated'],
    ['Agent：', textOf(job.agentId) ?? '默认 Agent'],
    ['投递：', deliveryText(job)],
    ['模型：', jobModel(job) ?? '默认'],
    ['Thinking：', jobThinking(job) ?? '默认'],
    ['Tools：', tools.length > 0 ? tools.join(', ') : '默认'],
    ['轻量上下文：', jobLightContext(job) ? '启用' : '关闭'],
    ['下次执行：', formatTime(state.nextRunAtMs)],
    ['上次执行：', formatTime(state.lastRunAtMs)],
  ];
}

/**
 * The edit form of a job. A one-shot time is the UTC time cut to minutes with "Z": without the
 * offset the peer would read it in the job's time zone and move the job on every save.
 */
export function formFromJob(job: CronJob): JobForm {
  const s = jobSchedule(job);
  const kind: ScheduleKind = s.kind === 'every' || s.kind === 'at' ? s.kind : 'cron';
  let scheduleValue = s.expr ?? '';
  if (kind === 'every') {
    scheduleValue = s.everyMs === undefined ? '' : `${Math.max(1, Math.round(s.everyMs / 60000))}m`;
  } else if (kind === 'at') {
    scheduleValue = s.atMs === undefined ? '' : `${new Date(s.atMs).toISOString().slice(0, 16)}Z`;
  }
  const delivery = deliveryOf(job);
  const message = jobMessage(job);
  return {
    name: typeof job.name === 'string' ? job.name : '',
    scheduleKind: kind,
    scheduleValue,
    tz: s.tz ?? '',
    message: message === NO_MESSAGE ? '' : message,
    agentId: textOf(job.agentId) ?? '',
    sessionTarget: textOf(job.sessionTarget) ?? 'isolated',
    noDeliver: delivery.mode === 'none',
    announce: delivery.mode === 'announce',
    channel: textOf(delivery.channel) ?? '',
    destination: textOf(delivery.to) ?? '',
    bestEffortDeliver: delivery.bestEffort === true,
    lightContext: jobLightContext(job),
    model: jobModel(job) ?? '',
    thinking: jobThinking(job) ?? '',
    tools: jobTools(job).join(','),
  };
}

/** The form's command arguments, in the order of the facade's cron methods. */
export type JobArgs = [
  name: string,
  scheduleKind: string,
  scheduleValue: string,
  message: string,
  agentId: string | null,
  sessionTarget: string,
  noDeliver: boolean,
  tz: string | null,
  announce: boolean,
  channel: string | null,
  destination: string | null,
  bestEffortDeliver: boolean,
  lightContext: boolean,
  model: string | null,
  thinking: string | null,
  tools: string | null,
];

const trimmedOrNull = (text: string): string | null => (text.trim() === '' ? null : text.trim());

export function jobArgs(form: JobForm): JobArgs {
  return [
    form.name,
    form.scheduleKind,
    form.scheduleValue,
    form.message,
    trimmedOrNull(form.agentId),
    form.sessionTarget,
    form.noDeliver,
    trimmedOrNull(form.tz),
    form.announce,
    trimmedOrNull(form.channel),
    trimmedOrNull(form.destination),
    form.bestEffortDeliver,
    form.lightContext,
    trimmedOrNull(form.model),
    form.thinking === '' ? null : form.thinking,
    trimmedOrNull(form.tools),
  ];
}

/** A failure of the list, the form choices or the service start, cut to the line that explains it. */
export function cleanFailure(raw: string): string {
  const lines = raw
    .replace(/\\n/g, '\n')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('Config warnings:') && !line.startsWith('- plugins.entries.'));
  if (lines.some((line) => line.includes('无法连接本地 Gateway') || line.includes('gateway closed'))) return GATEWAY_HINT;
  return lines.find((line) => line.startsWith('Error:')) ?? lines[0] ?? raw;
}

export const needsGateway = (error: string | null): boolean => error?.includes('无法连接本地 Gateway') === true;

function uniqueTrimmed(values: readonly (string | undefined | null)[]): string[] {
  const out: string[] = [];
  for (const value of values) {
    const item = value?.trim();
    if (item && !out.includes(item)) out.push(item);
  }
  return out;
}

export const COMMON_TIME_ZONES = [
  'UTC',
  'Asia/Shanghai',
  'Asia/Tokyo',
  'Asia/Singapore',
  'Europe/London',
  'Europe/Berlin',
  'America/Los_Angeles',
  'America/New_York',
  'Australia/Sydney',
];

export function timeZoneChoices(browserZone: string | undefined, jobs: readonly CronJob[], forms: readonly JobForm[]) {
  return uniqueTrimmed([
    browserZone,
    ...COMMON_TIME_ZONES,
    ...jobs.map((job) => jobSchedule(job).tz),
    ...forms.map((form) => form.tz),
  ]);
}

export interface Choice {
  value: string;
  label: string;
}

export interface AgentEntry {
  id?: unknown;
  name?: unknown;
}

export function agentChoices(agents: readonly AgentEntry[], jobs: readonly CronJob[], forms: readonly JobForm[]): Choice[] {
  const names = new Map<string, string>();
  for (const agent of agents) {
    if (typeof agent.id === 'string' && typeof agent.name === 'string' && agent.name.trim() !== '') {
      names.set(agent.id.trim(), agent.name.trim());
    }
  }
  const ids = uniqueTrimmed([
    ...agents.map((agent) => (typeof agent.id === 'string' ? agent.id : undefined)),
    ...jobs.map((job) => textOf(job.agentId)),
    ...forms.map((form) => form.agentId),
  ]);
  return ids.map((id) => ({ value: id, label: names.has(id) ? `${id} · ${names.get(id)}` : id }));
}

export function modelChoices(models: readonly string[], jobs: readonly CronJob[], forms: readonly JobForm[]): string[] {
  return uniqueTrimmed([...models, ...jobs.map(jobModel), ...forms.map((form) => form.model)]);
}

export const THINKING_LEVELS = ['off', 'minimal', 'low', 'medium', 'high', 'xhigh'];
export const SESSION_TARGETS = ['main', 'isolated', 'current'];

export const CUSTOM_TOOL_DESCRIPTION = '当前任务中已存在的自定义工具标识。';

/** The picker's groups: the built-in two, with the ids of jobs and forms that neither offers appended to the singles. */
export function toolGroups(jobs: readonly CronJob[], forms: readonly JobForm[]): ToolOptionGroup[] {
  const known = new Set(DEFAULT_TOOL_GROUPS.flatMap((group) => group.options.map((option) => option.id)));
  const custom = uniqueTrimmed([...jobs.flatMap(jobTools), ...forms.flatMap((form) => parseCommaList(form.tools))])
    .filter((id) => !known.has(id))
    .map((id) => ({ id, label: id, description: CUSTOM_TOOL_DESCRIPTION }));
  const [groups, singles] = DEFAULT_TOOL_GROUPS;
  return [groups, { title: singles.title, options: [...singles.options, ...custom] }];
}

/** The form's tool text with `id` added or taken out. */
export function toggleToolText(tools: string, id: string): string {
  const list = parseCommaList(tools);
  return (list.includes(id) ? list.filter((item) => item !== id) : [...list, id]).join(',');
}

export const PRESETS: { label: string; value: string }[] = [
  { label: '每 5 分钟', value: '*/5 * * * *' },
  { label: '每 15 分钟', value: '*/15 * * * *' },
  { label: '每天 09:00', value: '0 9 * * *' },
  { label: '每天 18:00', value: '0 18 * * *' },
  { label: '每周一 09:00', value: '0 9 * * 1' },
];

export const KIND_TEXTS: Record<ScheduleKind, { label: string; placeholder: string; help: string }> = {
  cron: {
    label: 'Cron',
    placeholder: '例如：0 9 * * *',
    help: 'Cron 表达式示例：`0 9 * * *` 表示每天 09:00 执行。',
  },
  every: { label: '固定间隔', placeholder: '例如：10m / 1h', help: '使用持续时间，例如 `10m`、`1h`。' },
  at: {
    label: '单次执行',
    placeholder: '例如：2026-05-01T09:00',
    help: '输入单次执行时间；无时区偏移时可配合下方时区使用。',
  },
};

/** The runs of a `get_cron_job_runs` answer: 2026.5 answers `entries`, older peers `runs`. */
export function runsOf(answer: unknown): CronRun[] {
  if (!isObject(answer)) return [];
  const list = Array.isArray(answer.entries) ? answer.entries : Array.isArray(answer.runs) ? answer.runs : [];
  return list.filter(isObject) as CronRun[];
}

export function runStart(run: CronRun): number | undefined {
  return numberOf(run.runAtMs) ?? numberOf(run.startedAtMs);
}

export function runEnd(run: CronRun): number | undefined {
  const at = numberOf(run.runAtMs);
  const duration = numberOf(run.durationMs);
  if (at !== undefined && duration !== undefined) return at + duration;
  return numberOf(run.finishedAtMs) ?? numberOf(run.ts);
}

/** A run's result: a text as it is, anything else pretty-printed; nothing when absent. */
export function resultText(result: unknown): string | null {
  if (result === undefined || result === null) return null;
  return typeof result === 'string' ? result : JSON.stringify(result, null, 2);
}
