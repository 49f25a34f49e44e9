import { describe, expect, it } from 'vitest';

import type { CronJob } from '../../../types/cron';
import {
  agentChoices,
  cardRows,
  cleanFailure,
  CUSTOM_TOOL_DESCRIPTION,
  DEFAULT_FORM,
  formFromJob,
  GATEWAY_HINT,
  jobArgs,
  jobsOf,
  runEnd,
  runsOf,
  runStart,
  statusBadge,
  timeZoneChoices,
  toolGroups,
  type JobForm,
} from '../cronView';
import { local, PEER, peerJob } from './fixtures';

const rows = (job: CronJob) => Object.fromEntries(cardRows(job));

describe('job cards', () => {
  const cases: { name: string; job: () => CronJob; badge: string; want: Record<string, string> }[] = [
    {
      name: 'cron with a zone, payload tools, model, thinking and light context, while running',
      job: () => peerJob('每日摘要'),
      badge: '运行中',
      want: {
        '类型：': 'Cron',
        '调度：': '0 9 * * * (Asia/Shanghai)',
        '时区：': 'Asia/Shanghai',
        '会话：': 'isolated',
        'Agent：': '默认 Agent',
        '投递：': '内部运行',
        '模型：': 'stub/m1',
        'Thinking：': 'low',
        'Tools：': 'read, exec, my_plugin_tool',
        '轻量上下文：': '启用',
        '下次执行：': local(1797382800000),
        '上次执行：': '暂无',
      },
    },
    {
      name: 'after a failed run: the last status and time',
      job: () => peerJob('每日摘要', true),
      badge: 'error',
      want: { '上次执行：': local(1797297843921) },
    },
    {
      name: 'every 600 000 ms, stopped',
      job: () => peerJob('心跳'),
      badge: '已停用',
      want: {
        '类型：': '固定间隔',
        '调度：': '每 10 分钟',
        '时区：': '默认',
        '模型：': '默认',
        'Thinking：': '默认',
        'Tools：': '默认',
        '轻量上下文：': '关闭',
        '下次执行：': '暂无',
      },
    },
    { name: 'every 90 000 ms rounds', job: () => peerJob('九十秒'), badge: '已启用', want: { '调度：': '每 2 分钟' } },
    {
      name: 'one-shot at an ISO time',
      job: () => peerJob('提醒'),
      badge: '已启用',
      want: {
        '类型：': '单次执行',
        '调度：': `单次 ${local(Date.parse('2027-05-01T01:00:00.000Z'))}`,
        '会话：': 'current',
      },
    },
    {
      name: 'announce with channel and destination',
      job: () => peerJob('播报'),
      badge: '已启用',
      want: { '调度：': '*/15 * * * *', '投递：': 'announce · telegram / 123456789' },
    },
    {
      name: 'announce without channel or destination',
      job: () => ({ id: 'a', delivery: { mode: 'announce' } }),
      badge: '已启用',
      want: { '投递：': 'announce · last' },
    },
    {
      name: 'older record names',
      job: () => ({
        id: 'o',
        enabled: true,
        schedule: { kind: 'at', atMs: Date.UTC(2027, 0, 2, 3, 4) },
        tools: ['read'],
        model: 'p/m',
        thinking: 'high',
        lightContext: true,
        agentId: 'ops',
        state: { lastStatus: 'ok' },
      }),
      badge: 'ok',
      want: {
        '调度：': `单次 ${local(Date.UTC(2027, 0, 2, 3, 4))}`,
        'Tools：': 'read',
        '模型：': 'p/m',
        'Thinking：': 'high',
        '轻量上下文：': '启用',
        'Agent：': 'ops',
      },
    },
    {
      name: 'an older cron record without a kind it knows',
      job: () => ({ id: 'c', schedule: { kind: 'weird', cron: '1 2 * * *' } }),
      badge: '已启用',
      want: { '类型：': 'Cron', '调度：': '1 2 * * *' },
    },
    { name: 'no schedule', job: () => ({ id: 'n' }), badge: '已启用', want: { '调度：': '未识别的调度配置' } },
  ];
  it.each(cases)('$name', ({ job, badge, want }) => {
    const record = job();
    expect(statusBadge(record)).toBe(badge);
    expect(rows(record)).toMatchObject(want);
  });

  it('lists only records with an id', () => {
    expect(jobsOf(PEER.listWhileRunning).map((j) => j.name)).toEqual([
      '九十秒',
      '播报',
      '主事件',
      '每日摘要',
      '提醒',
      '心跳',
    ]);
    expect(jobsOf({ jobs: [{ name: 'no id' }, null, 3] })).toEqual([]);
    expect(jobsOf('nonsense')).toEqual([]);
  });
});

describe('the edit form of a job', () => {
  const cases: { name: string; job: () => CronJob; want: Partial<JobForm> }[] = [
    {
      name: 'cron job with payload fields',
      job: () => peerJob('每日摘要'),
      want: {
        scheduleKind: 'cron',
        scheduleValue: '0 9 * * *',
        tz: 'Asia/Shanghai',
        message: '总结今天',
        noDeliver: true,
        announce: false,
        tools: 'read,exec,my_plugin_tool',
        model: 'stub/m1',
        thinking: 'low',
        lightContext: true,
        sessionTarget: 'isolated',
      },
    },
    { name: 'every 90 000 ms', job: () => peerJob('九十秒'), want: { scheduleKind: 'every', scheduleValue: '2m' } },
    {
      name: 'every 10 000 ms is at least one minute',
      job: () => ({ id: 't', schedule: { kind: 'every', everyMs: 10000 } }),
      want: { scheduleValue: '1m' },
    },
    {
      name: 'at: the UTC time cut to minutes with Z',
      job: () => peerJob('提醒'),
      want: { scheduleKind: 'at', scheduleValue: '2027-05-01T01:00Z', sessionTarget: 'current' },
    },
    {
      name: 'at from an older atMs',
      job: () => ({ id: 'o', schedule: { kind: 'at', atMs: Date.UTC(2027, 4, 1, 17, 30, 45) } }),
      want: { scheduleValue: '2027-05-01T17:30Z' },
    },
    {
      name: 'announce',
      job: () => peerJob('播报'),
      want: { announce: true, noDeliver: false, channel: 'telegram', destination: '123456789', bestEffortDeliver: true },
    },
    { name: 'system event text', job: () => peerJob('主事件'), want: { message: 'wake up', noDeliver: false } },
    {
      name: 'nothing known',
      job: () => ({ id: 'x', schedule: { kind: 'cron' }, lightContext: 'yes' as unknown as boolean }),
      want: { scheduleValue: '', message: '', lightContext: false, sessionTarget: 'isolated', tools: '' },
    },
  ];
  it.each(cases)('$name', ({ job, want }) => {
    expect(formFromJob(job())).toMatchObject(want);
  });
});

describe('the command arguments of a form', () => {
  it('trims the optional texts and sends null for empty ones', () => {
    const form: JobForm = {
      ...DEFAULT_FORM,
      name: ' 早报 ',
      scheduleValue: ' 0 8 * * * ',
      message: ' 总结 ',
      agentId: ' ops ',
      tz: '  ',
      channel: ' telegram ',
      destination: '',
      model: ' stub/m1 ',
      thinking: '',
      tools: ' read,exec ',
      noDeliver: false,
      announce: true,
    };
    expect(jobArgs(form)).toEqual([
      ' 早报 ',
      'cron',
      ' 0 8 * * * ',
      ' 总结 ',
      'ops',
      'isolated',
      false,
      null,
      true,
      'telegram',
      null,
      false,
      false,
      'stub/m1',
      null,
      'read,exec',
    ]);
    const [, , , , agent, , , , , , , , , model, thinking, tools] = jobArgs({ ...DEFAULT_FORM, thinking: 'high' });
    expect([agent, model, thinking, tools]).toEqual([null, null, 'high', null]);
  });
});

describe('cleaning a load failure', () => {
  const cases: { name: string; raw: string; want: string }[] = [
    { name: 'the CLI text of a closed gateway', raw: PEER.gatewayClosed, want: GATEWAY_HINT },
    {
      name: 'the core hint with its diagnostic lines',
      raw: `${GATEWAY_HINT}\nGateway target: ws://127.0.0.1:1\nSource: local loopback`,
      want: GATEWAY_HINT,
    },
    {
      name: 'warnings dropped, the Error line kept',
      raw: 'Config warnings:\n- plugins.entries.x: stale\nsomething\nError: boom',
      want: 'Error: boom',
    },
    { name: 'escaped line breaks split', raw: 'Config warnings:\\nfirst real line\\nsecond', want: 'first real line' },
    { name: 'only noise: the raw text', raw: 'Config warnings:\n  \n', want: 'Config warnings:\n  \n' },
  ];
  it.each(cases)('$name', ({ raw, want }) => {
    expect(cleanFailure(raw)).toBe(want);
  });
});

describe('form choices', () => {
  it('orders the time zones: browser, the common ones, jobs, forms; each once', () => {
    const zones = timeZoneChoices('Asia/Shanghai', [peerJob('每日摘要'), { id: 'z', schedule: { tz: ' Pacific/Auckland ' } }], [
      { ...DEFAULT_FORM, tz: 'Europe/Paris' },
      { ...DEFAULT_FORM, tz: ' ' },
    ]);
    expect(zones[0]).toBe('Asia/Shanghai');
    expect(zones[1]).toBe('UTC');
    expect(zones.slice(-2)).toEqual(['Pacific/Auckland', 'Europe/Paris']);
    expect(zones.filter((z) => z === 'Asia/Shanghai')).toHaveLength(1);
  });

  it('labels agents with their names and adds the ids of jobs and forms', () => {
    const choices = agentChoices(
      [{ id: 'main', name: '主助手' }, { id: 'ops', name: '  ' }],
      [{ id: 'j', agentId: 'night' }, { id: 'k', agentId: 'main' }],
      [{ ...DEFAULT_FORM, agentId: 'typed' }],
    );
    expect(choices).toEqual([
      { value: 'main', label: 'main · 主助手' },
      { value: 'ops', label: 'ops' },
      { value: 'night', label: 'night' },
      { value: 'typed', label: 'typed' },
    ]);
  });

  it('appends the custom tool ids of jobs and forms to the single tools', () => {
    const [groups, singles] = toolGroups([peerJob('每日摘要'), { id: 'o', tools: ['plugin_b', 'read'] }], [
      { ...DEFAULT_FORM, tools: 'exec, plugin_c ,my_plugin_tool' },
    ]);
    expect(groups.title).toBe('工具组');
    expect(singles.title).toBe('单个工具');
    expect(singles.options.slice(-3)).toEqual([
      { id: 'my_plugin_tool', label: 'my_plugin_tool', description: CUSTOM_TOOL_DESCRIPTION },
      { id: 'plugin_b', label: 'plugin_b', description: CUSTOM_TOOL_DESCRIPTION },
      { id: 'plugin_c', label: 'plugin_c', description: CUSTOM_TOOL_DESCRIPTION },
    ]);
    expect(singles.options.filter((o) => o.id === 'read')).toHaveLength(1);
  });
});

describe('run history', () => {
  it('reads the recorded entries: start at runAtMs, end after durationMs', () => {
    const [run] = runsOf(PEER.runs);
    expect(run.status).toBe('error');
    expect(runStart(run)).toBe(1797297843921);
    expect(runEnd(run)).toBe(1797297843921 + 7429);
  });

  const cases: { name: string; answer: unknown; start?: number; end?: number }[] = [
    { name: 'older runs with both ends', answer: { runs: [{ startedAtMs: 10, finishedAtMs: 20 }] }, start: 10, end: 20 },
    { name: 'the end falls back to ts', answer: { runs: [{ startedAtMs: 10, ts: 30 }] }, start: 10, end: 30 },
    { name: 'runAtMs without a duration', answer: { entries: [{ runAtMs: 5, ts: 9 }] }, start: 5, end: 9 },
  ];
  it.each(cases)('$name', ({ answer, start, end }) => {
    const [run] = runsOf(answer);
    expect([runStart(run), runEnd(run)]).toEqual([start, end]);
  });

  it('reads nothing from other answers', () => {
    expect(runsOf({ entries: 'no' })).toEqual([]);
    expect(runsOf(null)).toEqual([]);
    expect(runsOf({ entries: [1, { status: 'ok' }] })).toEqual([{ status: 'ok' }]);
  });
});
