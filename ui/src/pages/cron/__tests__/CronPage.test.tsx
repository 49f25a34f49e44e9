import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { CronJob } from '../../../types/cron';
import { CronPage } from '../CronPage';
import { GATEWAY_HINT } from '../cronView';
import { local, PEER, peerJob } from './fixtures';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

let core: FakeCore;
let stored: CronJob[];
let navigated: string[];

interface Setup {
  jobs?: CronJob[];
  /** Commands that fail with the given text. */
  failing?: Record<string, string>;
  inside?: boolean;
}

function setup({ jobs = [peerJob('每日摘要'), peerJob('心跳'), peerJob('提醒')], failing = {}, inside = true }: Setup = {}) {
  core = installFakeCore({ inside });
  stored = jobs;
  navigated = [];
  core.command('list_cron_jobs', () => ({ jobs: stored, total: stored.length }));
  core.command('get_agents_list', () => [{ id: 'main', name: '主助手' }, { id: 'ops', name: '' }]);
  core.command('get_ai_config', () => ({ available_models: ['stub/m1', 'stub/m2'] }));
  core.command('add_cron_job', (args) => {
    const job: CronJob = { id: `new-${stored.length}`, name: String(args.name).trim(), enabled: true };
    stored = [...stored, job];
    return job;
  });
  core.command('update_cron_job', (args) => {
    stored = stored.map((j) => (j.id === args.id ? { ...j, name: String(args.name) } : j));
    return stored.find((j) => j.id === args.id);
  });
  core.command('set_cron_job_enabled', (args) => {
    stored = stored.map((j) => (j.id === args.id ? { ...j, enabled: args.enabled as boolean } : j));
    return {};
  });
  core.command('run_cron_job', () => ({ ok: true, enqueued: true }));
  core.command('remove_cron_job', (args) => {
    stored = stored.filter((j) => j.id !== args.id);
    return { ok: true, removed: true };
  });
  core.command('get_cron_job_runs', () => PEER.runs);
  core.command('start_service', () => '服务启动中');
  core.command('probe_service_ready', () => true);
  for (const [name, text] of Object.entries(failing)) {
    core.command(name, () => {
      throw text;
    });
  }
  render(<CronPage onNavigateToPage={(page) => void navigated.push(page)} />);
}

const user = () => userEvent.setup();
const card = (name: string) => screen.getByRole('article', { name });
const createForm = () => screen.getByRole('form', { name: '新建任务' });
const row = (article: HTMLElement, label: string) =>
  within(article).getByText(label).nextElementSibling?.textContent ?? '';

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('CronPage', () => {
  it('shows the recorded jobs as cards', async () => {
    setup();
    expect(screen.getByText('正在加载 Cron 任务...')).toBeInTheDocument();
    const daily = await screen.findByRole('article', { name: '每日摘要' });
    expect(within(daily).getByLabelText('任务状态')).toHaveTextContent('运行中');
    expect(row(daily, '调度：')).toBe('0 9 * * * (Asia/Shanghai)');
    expect(row(daily, 'Tools：')).toBe('read, exec, my_plugin_tool');
    expect(within(daily).getByLabelText('任务消息')).toHaveTextContent('总结今天');
    const stopped = card('心跳');
    expect(within(stopped).getByLabelText('任务状态')).toHaveTextContent('已停用');
    expect(within(stopped).getByRole('button', { name: '启用' })).toBeInTheDocument();
    expect(within(card('提醒')).getByRole('button', { name: '停用' })).toBeInTheDocument();
    expect(row(card('提醒'), '调度：')).toBe(`单次 ${local(Date.parse('2027-05-01T01:00:00.000Z'))}`);
    expect(core.calls('list_cron_jobs')).toEqual([{ includeDisabled: true }]);
    expect(core.calls('get_agents_list')).toHaveLength(1);
  });

  it('tells an empty list, and loads nothing outside the app', async () => {
    setup({ jobs: [] });
    expect(await screen.findByText('还没有 Cron 任务，先在下方创建一个。')).toBeInTheDocument();
    cleanup();
    setup({ inside: false });
    expect(screen.getByText('还没有 Cron 任务，先在下方创建一个。')).toBeInTheDocument();
    expect(core.calls()).toEqual([]);
  });

  it('creates a job from a preset chip with a time zone and two tools, then resets the form', async () => {
    setup({ jobs: [] });
    await screen.findByText('还没有 Cron 任务，先在下方创建一个。');
    const form = createForm();
    // The form starts internal, as its badge says, so a job made with the defaults posts nowhere.
    const internal = within(form).getByRole('checkbox', { name: /勾选则仅内部运行/ });
    expect(internal).toBeChecked();
    await user().type(within(form).getByLabelText('任务名称'), ' 早报 ');
    await user().click(within(form).getByRole('button', { name: '每 15 分钟' }));
    expect(within(form).getByLabelText('调度值')).toHaveValue('*/15 * * * *');
    await user().selectOptions(within(form).getByLabelText('时区'), 'Asia/Tokyo');
    await user().type(within(form).getByLabelText('任务消息'), '总结新闻');
    await user().selectOptions(within(form).getByLabelText('Agent ID'), 'main');
    await user().selectOptions(within(form).getByLabelText('模型覆盖'), 'stub/m2');
    const tools = within(form).getByRole('group', { name: 'Tools 白名单' });
    await user().click(within(tools).getByRole('button', { name: '默认工具集' }));
    await user().click(within(tools).getByRole('option', { name: /读取文件/ }));
    await user().click(within(tools).getByRole('option', { name: /执行命令/ }));
    expect(within(tools).getByRole('button', { name: '读取文件、执行命令' })).toBeInTheDocument();
    await user().click(within(form).getByRole('button', { name: '创建任务' }));

    expect(await screen.findByText('Cron 任务已创建')).toBeInTheDocument();
    expect(core.calls('add_cron_job')).toEqual([
      {
        name: ' 早报 ',
        scheduleKind: 'cron',
        scheduleValue: '*/15 * * * *',
        message: '总结新闻',
        agentId: 'main',
        sessionTarget: 'isolated',
        noDeliver: true,
        tz: 'Asia/Tokyo',
        announce: false,
        channel: null,
        destination: null,
        bestEffortDeliver: false,
        lightContext: false,
        model: 'stub/m2',
        thinking: null,
        tools: 'read,exec',
      },
    ]);
    expect(await screen.findByRole('article', { name: '早报' })).toBeInTheDocument();
    expect(within(form).getByLabelText('任务名称')).toHaveValue('');
    expect(within(form).getByLabelText('调度值')).toHaveValue('0 9 * * *');
    expect(within(form).getByRole('button', { name: '默认工具集' })).toBeInTheDocument();
    expect(internal).toBeChecked();
  });

  it('follows the kind with placeholder and help, and keeps the delivery boxes exclusive', async () => {
    setup({ jobs: [] });
    await screen.findByText('还没有 Cron 任务，先在下方创建一个。');
    const form = createForm();
    await user().click(within(form).getByRole('button', { name: '固定间隔' }));
    expect(within(form).getByLabelText('调度值')).toHaveAttribute('placeholder', '例如：10m / 1h');
    expect(within(form).getByText('使用持续时间，例如 `10m`、`1h`。')).toBeInTheDocument();
    expect(within(form).queryByRole('button', { name: '每天 09:00' })).toBeNull();
    await user().click(within(form).getByRole('button', { name: '单次执行' }));
    expect(within(form).getByLabelText('调度值')).toHaveAttribute('placeholder', '例如：2026-05-01T09:00');

    const internal = within(form).getByRole('checkbox', { name: /勾选则仅内部运行/ });
    const announce = within(form).getByRole('checkbox', { name: '执行后向聊天渠道投递摘要' });
    expect(internal).toBeChecked();
    expect(within(form).queryByLabelText('投递渠道')).toBeNull();
    await user().click(announce);
    expect(internal).not.toBeChecked();
    expect(within(form).getByLabelText('投递渠道')).toHaveAttribute('placeholder', '例如：slack / telegram / last');
    expect(within(form).getByRole('checkbox', { name: '投递失败时不让任务整体失败' })).toBeInTheDocument();
    await user().click(internal);
    expect(announce).not.toBeChecked();
    expect(within(form).queryByLabelText('投递目标')).toBeNull();
  });

  it("shows the peer's refusal of a main-session job with a message", async () => {
    setup({ jobs: [], failing: { add_cron_job: PEER.mainWithMessage } });
    await screen.findByText('还没有 Cron 任务，先在下方创建一个。');
    const form = createForm();
    await user().type(within(form).getByLabelText('任务名称'), '主会话');
    await user().type(within(form).getByLabelText('任务消息'), 'hello');
    await user().selectOptions(within(form).getByLabelText('会话类型'), 'main');
    await user().click(within(form).getByRole('button', { name: '创建任务' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      '创建 Cron 任务失败: Error: Main jobs require --system-event (systemEvent).',
    );
    expect(within(form).getByLabelText('任务名称')).toHaveValue('主会话');
  });

  it('fills the edit form from the job, clears its tools and saves', async () => {
    setup();
    await user().click(within(await screen.findByRole('article', { name: '每日摘要' })).getByRole('button', { name: '编辑' }));
    const dialog = screen.getByRole('dialog', { name: '编辑 Cron 任务' });
    expect(within(dialog).getByLabelText('时区')).toHaveValue('Asia/Shanghai');
    expect(within(dialog).getByLabelText('模型覆盖')).toHaveValue('stub/m1');
    expect(within(dialog).getByLabelText('Thinking')).toHaveValue('low');
    expect(within(dialog).getByRole('checkbox', { name: /启用轻量上下文/ })).toBeChecked();
    expect(within(dialog).getByText('可多选；留空会清空该任务的自定义工具白名单。')).toBeInTheDocument();
    const tools = within(dialog).getByRole('group', { name: 'Tools 白名单' });
    expect(within(tools).getByRole('button', { name: '读取文件、执行命令 等 3 项' })).toBeInTheDocument();
    await user().click(within(tools).getByRole('button', { name: '读取文件、执行命令 等 3 项' }));
    expect(within(tools).getByRole('option', { name: /my_plugin_tool/ })).toHaveTextContent(
      '当前任务中已存在的自定义工具标识。',
    );
    await user().click(within(tools).getByRole('button', { name: '清空' }));
    const name = within(dialog).getByLabelText('任务名称');
    await user().clear(name);
    await user().type(name, '晚报');
    await user().click(within(dialog).getByRole('button', { name: '保存修改' }));

    expect(await screen.findByText('任务已更新')).toBeInTheDocument();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(core.calls('update_cron_job')).toEqual([
      expect.objectContaining({
        id: peerJob('每日摘要').id,
        name: '晚报',
        scheduleKind: 'cron',
        scheduleValue: '0 9 * * *',
        message: '总结今天',
        tz: 'Asia/Shanghai',
        noDeliver: true,
        model: 'stub/m1',
        thinking: 'low',
        lightContext: true,
        tools: null,
      }),
    ]);
    expect(await screen.findByRole('article', { name: '晚报' })).toBeInTheDocument();
  });

  it('fills a one-shot job with its UTC time and Z, and keeps the modal open on a failed save', async () => {
    setup({ failing: { update_cron_job: 'Error: invalid --at' } });
    await user().click(within(await screen.findByRole('article', { name: '提醒' })).getByRole('button', { name: '编辑' }));
    const dialog = screen.getByRole('dialog', { name: '编辑 Cron 任务' });
    expect(within(dialog).getByRole('button', { name: '单次执行' })).toHaveAttribute('aria-pressed', 'true');
    expect(within(dialog).getByLabelText('调度值')).toHaveValue('2027-05-01T01:00Z');
    await user().click(within(dialog).getByRole('button', { name: '保存修改' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('更新任务失败: Error: invalid --at');
    expect(core.calls('update_cron_job')[0]).toMatchObject({ scheduleKind: 'at', scheduleValue: '2027-05-01T01:00Z' });
    await user().click(within(dialog).getByRole('button', { name: '取消' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent('更新任务失败');
  });

  it('stops, starts, runs and deletes a job', async () => {
    setup();
    const daily = await screen.findByRole('article', { name: '每日摘要' });
    const id = peerJob('每日摘要').id;
    await user().click(within(daily).getByRole('button', { name: '停用' }));
    expect(await screen.findByText('任务已停用')).toBeInTheDocument();
    await user().click(within(card('每日摘要')).getByRole('button', { name: '启用' }));
    expect(await screen.findByText('任务已启用')).toBeInTheDocument();
    expect(core.calls('set_cron_job_enabled')).toEqual([
      { id, enabled: false },
      { id, enabled: true },
    ]);
    await user().click(within(card('每日摘要')).getByRole('button', { name: '立即执行' }));
    expect(await screen.findByText('任务已提交执行')).toBeInTheDocument();
    expect(core.calls('run_cron_job')).toEqual([{ id, dueOnly: false }]);

    const confirm = vi.spyOn(window, 'confirm').mockReturnValueOnce(false).mockReturnValueOnce(true);
    await user().click(within(card('每日摘要')).getByRole('button', { name: '删除' }));
    expect(confirm).toHaveBeenLastCalledWith('确认删除 Cron 任务“每日摘要”吗？');
    expect(core.calls('remove_cron_job')).toEqual([]);
    await user().click(within(card('每日摘要')).getByRole('button', { name: '删除' }));
    expect(await screen.findByText('任务已删除')).toBeInTheDocument();
    expect(screen.queryByRole('article', { name: '每日摘要' })).toBeNull();
    expect(core.calls('list_cron_jobs')).toHaveLength(5);
  });

  it("disables a card's buttons while its action runs and shows the failure with its prefix", async () => {
    let fail: (text: string) => void = () => {};
    setup();
    core.command('run_cron_job', () => new Promise((_resolve, reject) => (fail = reject)));
    const daily = await screen.findByRole('article', { name: '每日摘要' });
    await user().click(within(daily).getByRole('button', { name: '立即执行' }));
    for (const button of within(daily).getAllByRole('button')) expect(button).toBeDisabled();
    expect(within(card('心跳')).getByRole('button', { name: '立即执行' })).toBeEnabled();
    await act(async () => fail('Error: job busy'));
    expect(screen.getByRole('alert')).toHaveTextContent('执行任务失败: Error: job busy');
    for (const button of within(daily).getAllByRole('button')) expect(button).toBeEnabled();
  });

  it("keeps a card's buttons disabled until its own action ends, whatever other cards do", async () => {
    let finish: () => void = () => {};
    setup();
    core.command('run_cron_job', () => new Promise((resolve) => (finish = () => resolve({ ok: true, enqueued: true }))));
    await user().click(within(await screen.findByRole('article', { name: '每日摘要' })).getByRole('button', { name: '立即执行' }));
    await user().click(within(card('心跳')).getByRole('button', { name: '启用' }));
    expect(await screen.findByText('任务已启用')).toBeInTheDocument();
    for (const button of within(card('每日摘要')).getAllByRole('button')) expect(button).toBeDisabled();
    await act(async () => finish());
    expect(await screen.findByText('任务已提交执行')).toBeInTheDocument();
    for (const button of within(card('每日摘要')).getAllByRole('button')) expect(button).toBeEnabled();
  });

  it('keeps the list of the latest load when an earlier load answers last', async () => {
    setup();
    await screen.findByRole('article', { name: '每日摘要' });
    const answers: (() => void)[] = [];
    core.command('list_cron_jobs', () => {
      const snapshot = stored;
      return new Promise((resolve) => answers.push(() => resolve({ jobs: snapshot })));
    });
    await user().click(within(card('每日摘要')).getByRole('button', { name: '停用' }));
    await user().click(within(card('心跳')).getByRole('button', { name: '启用' }));
    await waitFor(() => expect(answers).toHaveLength(2));
    await act(async () => answers[1]());
    await act(async () => answers[0]());
    expect(within(card('心跳')).getByLabelText('任务状态')).toHaveTextContent('已启用');
    expect(within(card('每日摘要')).getByRole('button', { name: '启用' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '刷新列表' })).toBeEnabled();
  });

  it('shows the gateway hint with its three buttons and starts the service', async () => {
    setup({ failing: { list_cron_jobs: PEER.gatewayClosed } });
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent(`读取 Cron 任务失败: ${GATEWAY_HINT}`);
    await user().click(within(alert).getByRole('button', { name: '前往仪表盘' }));
    await user().click(within(alert).getByRole('button', { name: '检查网页访问设置' }));
    expect(navigated).toEqual(['dashboard', 'settings']);

    core.command('list_cron_jobs', () => ({ jobs: [peerJob('播报')] }));
    await user().click(within(alert).getByRole('button', { name: '启动服务' }));
    expect(await screen.findByRole('article', { name: '播报' })).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('服务已启动，正在重新加载定时任务');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(core.calls('start_service')).toHaveLength(1);
    expect(core.calls('get_agents_list')).toHaveLength(2);
  });

  it('waits for the started gateway before it reloads the list', async () => {
    setup({ failing: { list_cron_jobs: GATEWAY_HINT } });
    const answers = [false, true];
    let ready = false;
    core.command('probe_service_ready', () => (ready = answers.shift() ?? true));
    core.command('list_cron_jobs', () => {
      if (!ready) throw GATEWAY_HINT;
      return { jobs: [peerJob('播报')] };
    });
    await user().click(within(await screen.findByRole('alert')).getByRole('button', { name: '启动服务' }));
    expect(await screen.findByRole('article', { name: '播报' }, { timeout: 5000 })).toBeInTheDocument();
    expect(core.calls('probe_service_ready')).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('cleans the failures of the form choices and of the service start', async () => {
    setup({
      jobs: [],
      failing: { get_ai_config: 'Config warnings:\n- plugins.entries.x: stale\nError: 读取配置文件失败' },
    });
    expect(await screen.findByRole('alert')).toHaveTextContent('读取 Cron 表单候选失败: Error: 读取配置文件失败');
    expect(within(screen.getByRole('alert')).queryByRole('button')).toBeNull();

    cleanup();
    setup({ failing: { list_cron_jobs: GATEWAY_HINT, start_service: 'Config warnings:\\nError: 端口被占用' } });
    await user().click(within(await screen.findByRole('alert')).getByRole('button', { name: '启动服务' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('启动服务失败: Error: 端口被占用'));
  });

  it('reads the recorded run history into the modal', async () => {
    setup();
    await user().click(within(await screen.findByRole('article', { name: '每日摘要' })).getByRole('button', { name: '运行历史' }));
    const dialog = screen.getByRole('dialog', { name: '运行历史 · 每日摘要' });
    const [run] = PEER.runs.entries;
    const entry = await within(dialog).findByRole('listitem');
    expect(entry).toHaveTextContent('error');
    expect(entry).toHaveTextContent(run.runId);
    expect(entry).toHaveTextContent(`开始：${local(run.runAtMs)}`);
    expect(entry).toHaveTextContent(`结束：${local(run.runAtMs + run.durationMs)}`);
    expect(entry).toHaveTextContent('FailoverError: Unknown model: stub/m1');
    expect(core.calls('get_cron_job_runs')).toEqual([{ id: run.jobId, limit: 20 }]);
  });

  it('shows an empty history, and a failed read in the open modal', async () => {
    setup();
    core.command('get_cron_job_runs', () => ({ entries: [] }));
    await user().click(within(await screen.findByRole('article', { name: '心跳' })).getByRole('button', { name: '运行历史' }));
    expect(await screen.findByText('还没有运行历史记录。')).toBeInTheDocument();
    await user().click(screen.getByRole('button', { name: '关闭' }));

    core.command('get_cron_job_runs', () => {
      throw 'Error: unknown job';
    });
    await user().click(within(card('提醒')).getByRole('button', { name: '运行历史' }));
    const dialog = screen.getByRole('dialog', { name: '运行历史 · 提醒' });
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('读取运行历史失败: Error: unknown job');
    expect(within(dialog).getByText('还没有运行历史记录。')).toBeInTheDocument();
  });

  it('shows run results: texts as they are, other values pretty-printed', async () => {
    setup();
    core.command('get_cron_job_runs', () => ({
      runs: [
        { runId: 'r1', status: 'ok', startedAtMs: 1, finishedAtMs: 2, summary: '完成', result: { count: 2 } },
        { runId: 'r2', result: 'plain text' },
      ],
    }));
    await user().click(within(await screen.findByRole('article', { name: '心跳' })).getByRole('button', { name: '运行历史' }));
    const dialog = screen.getByRole('dialog', { name: '运行历史 · 心跳' });
    const [first, second] = await within(dialog).findAllByRole('listitem');
    expect(first).toHaveTextContent('完成');
    expect(first.querySelector('pre')?.textContent).toBe('{\n  "count": 2\n}');
    expect(second).toHaveTextContent('unknown');
    expect(second.querySelector('pre')?.textContent).toBe('plain text');
  });
});
