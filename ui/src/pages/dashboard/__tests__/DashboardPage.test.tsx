import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { forwardRef, useImperativeHandle, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { openWithSystem } from '../../../lib/bridge';
import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { ServiceStatus } from '../../../types/backend';
import type { ServiceActionTask } from '../../../types/pages';
import { DashboardPage, type DashboardPageProps } from '../DashboardPage';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);
// The panel has tests of its own; here it only has to be in its card.
vi.mock('../components/TerminalPanel', () => ({
  TerminalPanel: ({ sessionId }: { sessionId: string }) => <div data-terminal-session={sessionId} />,
}));
// The setup card's slot, recording what the page hands it and when its checks run.
const slot = vi.hoisted(() => ({ props: null as Record<string, unknown> | null, order: [] as string[] }));
vi.mock('../components/DashboardSetupCard', () => ({
  DashboardSetupCard: forwardRef(function SetupCardProbe(props: Record<string, unknown>, ref) {
    slot.props = props;
    useImperativeHandle(ref, () => ({
      runUpdateCheck: async () => void slot.order.push('update check'),
      runConfigCheck: async () => void slot.order.push('config check'),
    }));
    return <div data-slot="dashboard-setup-card" />;
  }),
}));

const DASHBOARD_URL = 'http://127.0.0.1:19001?token=abc';
const ACCEPTED = '服务正在后台继续启动，我会继续等待它就绪。';

let core: FakeCore;
/** What the fake core reports for the gateway; tests change it as the gateway moves. */
let gateway: ServiceStatus;
/** Answers of probe_service_ready, by probe number (1-based); past the end, the last one. */
let readyAnswers: boolean[];
/** The status each probe sees, by probe number (past the end, the last one); before the first probe and without any, `gateway`. */
let probeStatuses: ServiceStatus[];

const probeCount = () => core.calls('probe_service_ready').length;
const down: ServiceStatus = { running: false, pid: null, port: 19001 };

function currentStatus(): ServiceStatus {
  const n = probeCount();
  if (n === 0) return { ...gateway };
  return { ...(probeStatuses[n - 1] ?? probeStatuses[probeStatuses.length - 1] ?? gateway) };
}

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(window, 'alert').mockImplementation(() => {});
  vi.spyOn(window, 'open').mockImplementation(() => null);
  gateway = { running: false, pid: null, port: 19001, memory_mb: null };
  readyAnswers = [false];
  probeStatuses = [];
  slot.props = null;
  slot.order = [];
  core.command('get_service_status', () => currentStatus());
  core.command('get_system_info', () => ({
    os: 'linux',
    os_version: '12',
    arch: 'x86_64',
    openclaw_installed: true,
    openclaw_version: '2026.5.7',
    node_version: 'v22.14.0',
    config_dir: '/home/u/.openclaw',
  }));
  core.command('get_ai_config', () => ({ configured_providers: [{ has_api_key: true }] }));
  core.command('start_service', () => ACCEPTED);
  core.command('restart_service', () => ACCEPTED);
  core.command('stop_service', () => '服务已停止');
  core.command('probe_service_ready', () => {
    const n = probeCount();
    return readyAnswers[n - 1] ?? readyAnswers[readyAnswers.length - 1];
  });
  core.command('get_dashboard_url', () => DASHBOARD_URL);
});

afterEach(() => {
  vi.useRealTimers();
});

async function advance(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

type Overrides = Partial<DashboardPageProps>;

function pageProps(overrides: Overrides = {}): DashboardPageProps {
  return {
    envStatus: null,
    onSetupComplete: vi.fn(),
    onRefreshEnvironment: vi.fn(),
    onRefreshServiceStatus: vi.fn(async () => currentStatus()),
    onNavigateToPage: vi.fn(),
    serviceActionTask: null,
    onServiceActionTaskChange: vi.fn(),
    updatingTask: null,
    onUpdatingTaskChange: vi.fn(),
    installingTask: null,
    onInstallingTaskChange: vi.fn(),
    installStatusMessage: null,
    onInstallStatusMessageChange: vi.fn(),
    ...overrides,
  };
}

async function renderPage(overrides: Overrides = {}) {
  const props = pageProps(overrides);
  const view = render(<DashboardPage {...props} />);
  await advance();
  return { props, view };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const message = () => screen.queryByRole('status')?.textContent ?? null;
const primaryButton = () => within(screen.getByRole('region', { name: 'OpenClaw 核心引擎' })).getAllByRole('button')[0];
const restartButton = () => within(screen.getByRole('region', { name: 'OpenClaw 核心引擎' })).getAllByRole('button')[1];

async function click(name: string | RegExp) {
  fireEvent.click(button(name));
  await advance();
}

/** Lets the waits run to their end (45 probes take well under a minute). */
const runOut = () => advance(120_000);

describe('DashboardPage start', () => {
  it.each([
    { name: 'a provider with a key starts at once', providers: [{ has_api_key: false }, { has_api_key: true }], dialog: false },
    { name: 'no provider with a key asks first', providers: [{ has_api_key: false }], dialog: true },
    { name: 'no provider at all asks first', providers: [], dialog: true },
  ])('$name', async ({ providers, dialog }) => {
    core.command('get_ai_config', () => ({ configured_providers: providers }));
    await renderPage();
    await click('启动服务');
    expect(screen.queryByRole('dialog', { name: 'AI 模型还没设置' }) !== null).toBe(dialog);
    expect(core.calls('start_service')).toHaveLength(dialog ? 0 : 1);
  });

  it('starts anyway when the AI overview cannot be read', async () => {
    core.command('get_ai_config', () => {
      throw 'Command get_ai_config not found';
    });
    await renderPage();
    await click('启动服务');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(core.calls('start_service')).toHaveLength(1);
  });

  it.each([
    { answer: '先不启动', starts: 0, navigates: [] },
    { answer: '关闭', starts: 0, navigates: [] },
    { answer: '去设置', starts: 0, navigates: [['ai']] },
    { answer: '继续启动', starts: 1, navigates: [] },
  ])('the dialog answer "$answer" closes it', async ({ answer, starts, navigates }) => {
    core.command('get_ai_config', () => ({ configured_providers: [] }));
    const { props } = await renderPage();
    await click('启动服务');
    const dialog = screen.getByRole('dialog', { name: 'AI 模型还没设置' });
    expect(dialog).toHaveTextContent(
      '当前还没有配置任何可用的 API Key。现在启动 OpenClaw 虽然可以成功，但后续 Agent 执行时无法正常调用大模型。',
    );
    expect(dialog).toHaveTextContent('你可以先去“大模型配置”页补上至少一个 API Key，或者直接继续启动服务。');
    // Neither Escape nor a click beside it closes it.
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(dialog.parentElement as HTMLElement);
    expect(screen.getByRole('dialog')).toBeInTheDocument();

    fireEvent.click(within(dialog).getByRole('button', { name: answer }));
    await advance();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(core.calls('start_service')).toHaveLength(starts);
    expect(vi.mocked(props.onNavigateToPage).mock.calls).toEqual(navigates);
  });

  it('waits for readiness, shows its progress and opens the web dashboard once', async () => {
    readyAnswers = [false, false, false, false, true];
    const { props } = await renderPage();
    await click('启动服务');
    expect(probeCount()).toBe(1);
    expect(message()).toBe(ACCEPTED);
    expect(primaryButton()).toHaveTextContent('启动中...');
    expect(vi.mocked(props.onServiceActionTaskChange).mock.calls).toEqual([['starting']]);

    await advance(600);
    expect(probeCount()).toBe(2);
    expect(message()).toBe(ACCEPTED);
    await advance(600);
    expect(probeCount()).toBe(3);
    expect(message()).toBe('服务进程已拉起，正在等待网页层可访问...');
    await advance(1200);
    expect(probeCount()).toBe(5);
    expect(message()).toBe('服务已启动，现在可以到右上角复制访问链接，或者直接打开网页。');
    await runOut();
    expect(probeCount()).toBe(5);
    expect(vi.mocked(openWithSystem).mock.calls).toEqual([[DASHBOARD_URL]]);
    expect(window.open).not.toHaveBeenCalled();
    expect(vi.mocked(props.onServiceActionTaskChange).mock.calls).toEqual([['starting'], [null]]);
    // The three calls of a probe go out together.
    expect(vi.mocked(props.onRefreshServiceStatus).mock.calls.length).toBeGreaterThanOrEqual(5);
  });

  it.each([
    { name: 'seen running', statuses: [{ running: true, pid: 41, port: 19001 }], pause: 450 },
    { name: 'not seen running', statuses: [{ running: false, pid: null, port: 19001 }], pause: 600 },
  ])('probes again after $pause ms while the gateway is $name', async ({ statuses, pause }) => {
    readyAnswers = [false, true];
    probeStatuses = statuses;
    await renderPage();
    await click('启动服务');
    expect(probeCount()).toBe(1);
    await advance(pause - 1);
    expect(probeCount()).toBe(1);
    await advance(1);
    expect(probeCount()).toBe(2);
  });

  it('still waits when the answer says a start already runs', async () => {
    core.command('start_service', () => '服务正在后台启动，请稍候。');
    readyAnswers = [false, false, true];
    await renderPage();
    await click('启动服务');
    expect(message()).toBe('服务正在后台启动，请稍候。');
    await runOut();
    expect(probeCount()).toBe(3);
    expect(message()).toBe('服务已启动，现在可以到右上角复制访问链接，或者直接打开网页。');
  });

  it('gives up after 45 probes without readiness', async () => {
    await renderPage();
    await click('启动服务');
    await advance(9 * 600);
    expect(probeCount()).toBe(10);
    expect(message()).toBe('服务仍在初始化，请继续观察终端输出...');
    await runOut();
    expect(probeCount()).toBe(45);
    expect(message()).toBe('服务还在启动中，请继续观察终端输出。');
    expect(openWithSystem).not.toHaveBeenCalled();
    expect(primaryButton()).toHaveTextContent('启动服务');
    expect(primaryButton()).toBeEnabled();
  });

  it.each([
    { name: 'no dashboard link', url: () => Promise.reject('读取配置文件失败: x'), shell: true, port: 19001 },
    { name: 'the system handler fails', url: () => DASHBOARD_URL, shell: false, port: 19001 },
  ])('opens the local address in a new window when $name', async ({ url, shell, port }) => {
    core.command('get_dashboard_url', url);
    if (!shell) vi.mocked(openWithSystem).mockRejectedValue('no handler');
    readyAnswers = [true];
    await renderPage();
    await click('启动服务');
    await advance();
    expect(window.open).toHaveBeenCalledTimes(1);
    expect(window.open).toHaveBeenCalledWith(`http://127.0.0.1:${port}`, '_blank');
  });

  it.each([
    {
      name: 'start',
      button: '启动服务',
      line: '[服务] 后台启动失败: Gateway 进程启动后立即退出\nNode.js v22.12+ is required (current: v20.19.0)',
      want: '启动失败: Gateway 进程启动后立即退出\nNode.js v22.12+ is required (current: v20.19.0)',
    },
    { name: 'restart', button: '重启', line: '[服务] 后台重启失败: 端口 19001 已被占用', want: '重启失败: 端口 19001 已被占用' },
  ])('a failed background $name ends the wait with its reason', async ({ button: label, line, want }) => {
    const task = label === '重启' ? 'restart_service' : 'start_service';
    core.command(task, () => {
      setTimeout(() => core.emit('service:log', { line: '[服务] 其它进度' }), 100);
      setTimeout(() => core.emit('service:log', { line }), 900);
      return ACCEPTED;
    });
    await renderPage();
    await click(label);
    await advance(3000);
    expect(message()).toBe(want);
    expect(probeCount()).toBeLessThan(6);
    expect(primaryButton()).toHaveTextContent('启动服务');
    expect(primaryButton()).toBeEnabled();
    const probes = probeCount();
    await advance(10_000);
    expect(probeCount()).toBe(probes);
  });

  it.each([
    { button: '启动服务', command: 'start_service', line: '[服务] 后台启动完成: 服务已启动，PID: 41' },
    { button: '重启', command: 'restart_service', line: '[服务] 后台重启完成: 服务已启动，PID: 42' },
    // A start answered busy waits for the task that was already running.
    { button: '启动服务', command: 'start_service', busy: '服务正在后台启动，请稍候。', line: '[服务] 后台重启完成: 服务已启动，PID: 43' },
  ])('after $command is ready the buttons wait for the outcome line "$line"', async ({ button: label, command, busy, line }) => {
    core.command(command, () => {
      setTimeout(() => core.emit('service:log', { line: `[2026-12-16 10:00:00] ${line}` }), 2000);
      return busy ?? ACCEPTED;
    });
    readyAnswers = [false, true];
    probeStatuses = [down, { running: true, pid: 41, port: 19001 }];
    const { props } = await renderPage();
    await click(label);
    await advance(600);
    expect(message()).toMatch(/^服务已(启动|重启)/);
    expect(restartButton()).toBeDisabled();
    await advance(1300);
    expect(restartButton()).toBeDisabled();
    expect(vi.mocked(props.onServiceActionTaskChange).mock.calls).toHaveLength(1);
    await advance(200);
    expect(restartButton()).toBeEnabled();
    expect(primaryButton()).toBeEnabled();
  });

  it('shows a failed start in the message box, never as an alert', async () => {
    core.command('start_service', () => {
      throw '内部错误';
    });
    await renderPage();
    await click('启动服务');
    expect(message()).toBe('启动失败: 内部错误');
    expect(probeCount()).toBe(0);
    expect(window.alert).not.toHaveBeenCalled();
    expect(primaryButton()).toBeEnabled();
  });
});

describe('DashboardPage stop and restart', () => {
  it.each([
    { name: 'the gateway goes down', downAfter: 2, want: '服务已停止' },
    { name: 'the gateway still runs after eight checks', downAfter: Infinity, want: '服务已停止，请继续观察终端输出。' },
  ])('stop: $name', async ({ downAfter, want }) => {
    gateway = { running: true, pid: 77, port: 19001, memory_mb: 80 };
    let checks = 0;
    const frameRefresh = vi.fn(async () => {
      checks += 1;
      return { ...gateway, running: checks < downAfter };
    });
    core.command('get_service_status', () => ({ ...gateway, running: checks < downAfter }));
    const { props } = await renderPage({ onRefreshServiceStatus: frameRefresh });
    expect(primaryButton()).toHaveTextContent('停止服务');
    await click('停止服务');
    expect(primaryButton()).toHaveTextContent('停止中...');
    await runOut();
    expect(message()).toBe(want);
    expect(checks).toBe(Math.min(downAfter, 8));
    expect(vi.mocked(props.onServiceActionTaskChange).mock.calls).toEqual([['stopping'], [null]]);
  });

  it.each([
    { action: '停止服务', command: 'stop_service', want: '停止失败: 端口 19001 仍被占用' },
    { action: '重启', command: 'restart_service', want: '重启失败: 端口 19001 仍被占用' },
  ])('a failed $command is shown with its prefix, never as an alert', async ({ action, command, want }) => {
    gateway = { running: true, pid: 77, port: 19001 };
    core.command(command, () => {
      throw '端口 19001 仍被占用';
    });
    await renderPage();
    await click(action);
    expect(message()).toBe(want);
    expect(window.alert).not.toHaveBeenCalled();
  });

  const old = { running: true, pid: 77, port: 19001 };
  const fresh = { running: true, pid: 88, port: 19001 };
  it.each([
    {
      name: 'an old gateway answering under its pid is never taken for the new one',
      ready: [true],
      statuses: [old],
      probes: 45,
      want: '服务还在重启中，请继续观察终端输出。',
    },
    {
      name: 'ready once it was seen down, even under the same pid',
      ready: [true, true, false, true],
      statuses: [old, old, down, old],
      probes: 4,
      want: '服务已重启，现在可以继续使用。',
    },
    {
      name: 'ready at once under a new pid',
      ready: [true, true],
      statuses: [old, fresh],
      probes: 2,
      want: '服务已重启，现在可以继续使用。',
    },
  ])('restart: $name', async ({ ready, statuses, probes, want }) => {
    gateway = old;
    const { props } = await renderPage();
    readyAnswers = ready;
    probeStatuses = statuses;
    await click('重启');
    expect(primaryButton()).toHaveTextContent('重启中...');
    expect(restartButton()).toHaveTextContent('重启中...');
    await runOut();
    expect(probeCount()).toBe(probes);
    expect(message()).toBe(want);
    expect(vi.mocked(openWithSystem).mock.calls).toHaveLength(want.startsWith('服务已重启') ? 1 : 0);
    expect(vi.mocked(props.onServiceActionTaskChange).mock.calls).toEqual([['restarting'], [null]]);
  });

  it.each([
    {
      name: 'while the old gateway still answers',
      statuses: [old],
      ready: [true],
      messages: { 2: '旧服务仍在退出，正在等待新进程接管...', 7: '重启命令已发出，正在等待旧进程完全退出...' } as Record<number, string>,
    },
    {
      name: 'once it was seen down',
      statuses: [down],
      ready: [false],
      messages: { 3: '旧服务已退出，正在等待新进程拉起...', 9: '新进程已拉起，正在等待网页层重新可访问...' } as Record<number, string>,
    },
  ])('restart progress $name', async ({ statuses, ready, messages }) => {
    gateway = old;
    await renderPage();
    readyAnswers = ready;
    probeStatuses = statuses;
    await click('重启');
    for (let probes = 1; probes <= 10; probes += 1) {
      expect(probeCount()).toBe(probes);
      const want = messages[probes];
      if (want) expect(message()).toBe(want);
      await advance(statuses[0].running ? 450 : 600);
    }
  });
});

describe('DashboardPage status card', () => {
  it.each([
    { task: 'starting', running: false, primary: '启动中...', variant: 'primary', restart: '重启', busy: true },
    { task: 'stopping', running: true, primary: '停止中...', variant: 'danger', restart: '重启', busy: true },
    { task: 'restarting', running: true, primary: '重启中...', variant: 'danger', restart: '重启中...', busy: true },
    { task: null, running: true, primary: '停止服务', variant: 'danger', restart: '重启', busy: false },
    { task: null, running: false, primary: '启动服务', variant: 'primary', restart: '重启', busy: false },
  ] as const)('buttons for task $task, running $running', async ({ task, running, primary, variant, restart, busy }) => {
    gateway = { running, pid: running ? 5 : null, port: 19001 };
    await renderPage({ serviceActionTask: task as ServiceActionTask });
    expect(primaryButton()).toHaveTextContent(primary);
    expect(primaryButton()).toHaveAttribute('data-variant', variant);
    expect(restartButton()).toHaveTextContent(restart);
    for (const b of [primaryButton(), restartButton()]) {
      if (busy) expect(b).toBeDisabled();
      else expect(b).toBeEnabled();
    }
    expect(restartButton().querySelector('svg')?.classList.contains('animate-spin')).toBe(busy);
    const icon = primaryButton().querySelector('svg');
    expect(icon?.classList.contains(busy ? 'lucide-loader-circle' : 'lucide-power')).toBe(true);
  });

  it.each([
    { status: { running: true, pid: 5, port: 18790, memory_mb: 79.33 }, port: '18790', memory: '79 MB' },
    { status: { running: true, pid: 5, port: 18790, memory_mb: 79.5 }, port: '18790', memory: '80 MB' },
    { status: { running: false, pid: null, port: 18789, memory_mb: null }, port: '18789', memory: '--' },
    { status: null, port: '--', memory: '--' },
  ])('port $port and memory $memory', async ({ status, port, memory }) => {
    if (status) gateway = status;
    else
      core.command('get_service_status', () => {
        throw 'down';
      });
    await renderPage();
    const card = screen.getByRole('region', { name: 'OpenClaw 核心引擎' });
    expect(within(card).getByText('运行端口').nextElementSibling).toHaveTextContent(port);
    expect(within(card).getByText('内存占用').nextElementSibling).toHaveTextContent(memory);
  });

  it("names another user's program on the port, and the gateway as not running", async () => {
    gateway = { running: false, pid: null, port: 18790, memory_mb: null, port_error: '端口 18790 已被其他用户的程序占用' };
    await renderPage();
    const card = screen.getByRole('region', { name: 'OpenClaw 核心引擎' });
    expect(within(card).getByRole('alert')).toHaveTextContent('端口 18790 已被其他用户的程序占用');
    expect(primaryButton()).toHaveTextContent('启动服务');
  });

  it('follows the status the frame polls, with no poll of its own', async () => {
    gateway = { running: true, pid: 5, port: 18790, memory_mb: 12 };
    const { props, view } = await renderPage();
    const polls = core.calls('get_service_status').length;
    await advance(9000);
    expect(core.calls('get_service_status').length).toBe(polls);
    expect(screen.getByText('12 MB')).toBeInTheDocument();

    view.rerender(<DashboardPage {...props} serviceStatus={{ running: false, pid: null, port: 18790, memory_mb: null }} />);
    await advance();
    expect(primaryButton()).toHaveTextContent('启动服务');
    expect(screen.queryByText('12 MB')).not.toBeInTheDocument();
    // A failed frame poll keeps the frame's last status, and so does the card.
    view.rerender(<DashboardPage {...props} serviceStatus={null} />);
    await advance();
    expect(primaryButton()).toHaveTextContent('启动服务');
  });

  it('shows the install message when there is no service message', async () => {
    await renderPage({ installStatusMessage: '正在处理 Node.js Runtime，详细过程请查看日志中心' });
    expect(message()).toBe('正在处理 Node.js Runtime，详细过程请查看日志中心');
    await click('启动服务');
    expect(message()).toBe(ACCEPTED);
  });

  it('keeps a start shown when the page is left and opened again', async () => {
    readyAnswers = [false, false, false, true];
    function Frame() {
      const [task, setTask] = useState<ServiceActionTask>(null);
      const [shown, setShown] = useState(true);
      return (
        <>
          <button type="button" onClick={() => setShown((s) => !s)}>
            切换页面
          </button>
          <p data-testid="frame-task">{task ?? 'none'}</p>
          {shown && <DashboardPage {...pageProps({ serviceActionTask: task, onServiceActionTaskChange: setTask })} />}
        </>
      );
    }
    render(<Frame />);
    await advance();
    await click('启动服务');
    await click('切换页面');
    expect(screen.queryByRole('region', { name: 'OpenClaw 核心引擎' })).toBeNull();
    await click('切换页面');
    expect(primaryButton()).toHaveTextContent('启动中...');
    expect(primaryButton()).toBeDisabled();
    expect(restartButton()).toBeDisabled();
    // The returned page does not start a wait of its own.
    fireEvent.click(primaryButton());
    await runOut();
    expect(probeCount()).toBe(4);
    expect(core.calls('start_service')).toHaveLength(1);
    expect(screen.getByTestId('frame-task')).toHaveTextContent('none');
    expect(primaryButton()).toBeEnabled();
    expect(vi.mocked(openWithSystem)).toHaveBeenCalledTimes(1);
  });

  it('does nothing outside the app', async () => {
    core = installFakeCore({ inside: false });
    await renderPage();
    fireEvent.click(primaryButton());
    fireEvent.click(restartButton());
    fireEvent.click(button('重新检测'));
    await runOut();
    expect(core.calls()).toEqual([]);
    expect(screen.getByRole('group', { name: '操作系统' })).toHaveTextContent('--');
  });
});

describe('DashboardPage environment and terminal', () => {
  const base = { os: 'linux', os_version: '12', arch: 'x86_64', openclaw_installed: true, node_version: 'v22.14.0' };
  it.each([
    { name: 'linux', info: { ...base, openclaw_version: '2026.5.7', config_dir: '/h/.openclaw' }, os: 'Linux 12 (x86_64)', openclaw: '2026.5.7', node: 'v22.14.0', dir: '/h/.openclaw' },
    { name: 'macos without a version', info: { ...base, os: 'macos', os_version: '15.1', arch: 'aarch64', openclaw_version: '' }, os: 'macOS 15.1 (aarch64)', openclaw: '已安装', node: 'v22.14.0', dir: '--' },
    { name: 'windows', info: { ...base, os: 'windows', os_version: '11' }, os: 'Windows 11 (x86_64)', openclaw: '已安装', node: 'v22.14.0', dir: '--' },
    { name: 'an unknown system, nothing installed', info: { os: 'haiku', os_version: 'r1', arch: 'x86', openclaw_installed: false, node_version: null }, os: 'haiku r1 (x86)', openclaw: '未安装', node: '--', dir: '--' },
  ])('system tiles: $name', async ({ info, os, openclaw, node, dir }) => {
    core.command('get_system_info', () => info);
    await renderPage();
    const tile = (label: string) => screen.getByRole('group', { name: label });
    expect(tile('操作系统').textContent?.replace(/^操作系统/, '').replace(/\s+/g, ' ').trim()).toBe(os);
    expect(tile('OpenClaw')).toHaveTextContent(openclaw);
    expect(tile('Node.js')).toHaveTextContent(node);
    expect(tile('配置目录')).toHaveTextContent(dir);
    if (dir !== '--') expect(within(tile('配置目录')).getByTitle(dir)).toBeInTheDocument();
  });

  it('shows "--" until the system information arrives', async () => {
    core.command('get_system_info', () => new Promise(() => {}));
    await renderPage();
    for (const label of ['操作系统', 'OpenClaw', 'Node.js', '配置目录']) {
      expect(screen.getByRole('group', { name: label })).toHaveTextContent(`${label}--`);
    }
  });

  it('rechecks in order, the setup card checks last', async () => {
    const order: string[] = [];
    const onRefreshEnvironment = vi.fn(async () => void order.push('environment'));
    for (const name of ['get_system_info', 'get_service_status']) {
      core.command(name, () => {
        order.push(name);
        return name === 'get_system_info' ? { os: 'linux' } : currentStatus();
      });
    }
    await renderPage({ onRefreshEnvironment });
    order.length = 0;
    slot.order = order;
    await click('重新检测');
    expect(order).toEqual(['environment', 'get_system_info', 'get_service_status', 'update check', 'config check']);
    expect(message()).toBe('正在重新检测环境状态');
  });

  it('hands the setup card its inputs, above the system information', async () => {
    const envStatus = { node_installed: true, node_version_ok: true, openclaw_installed: true, config_dir_exists: true, ready: true, os: 'linux' };
    const { props } = await renderPage({ envStatus, installingTask: 'nodejs', installStatusMessage: '安装中' });
    expect(slot.props).toMatchObject({
      envStatus,
      installingTask: 'nodejs',
      installStatusMessage: '安装中',
      onInstallingTaskChange: props.onInstallingTaskChange,
      onUpdatingTaskChange: props.onUpdatingTaskChange,
      onSetupComplete: props.onSetupComplete,
    });
    // Its messages reach the frame.
    act(() => (slot.props?.onInstallStatusMessageChange as (m: string) => void)('安装完成'));
    expect(props.onInstallStatusMessageChange).toHaveBeenLastCalledWith('安装完成');
    const environment = screen.getByRole('region', { name: '环境与依赖' });
    const slotElement = environment.querySelector('[data-slot="dashboard-setup-card"]');
    const tiles = within(environment).getByRole('region', { name: '系统信息' });
    expect(slotElement?.compareDocumentPosition(tiles)).toBe(Node.DOCUMENT_POSITION_FOLLOWING);

    // Its refresh reaches the system information and both statuses.
    const before = core.calls('get_system_info').length;
    await act(async () => {
      await (slot.props?.onRefreshSystemInfo as () => Promise<void>)();
      await (slot.props?.onRefreshServiceStatus as () => Promise<unknown>)();
    });
    expect(core.calls('get_system_info').length).toBe(before + 1);
    expect(props.onRefreshServiceStatus).toHaveBeenCalled();
  });

  it('holds the terminal panel of the dashboard session and leads to the log centre', async () => {
    const { props } = await renderPage();
    const card = screen.getByRole('region', { name: '嵌入式终端' });
    expect(card).toHaveTextContent('这里只保留终端会话输出；安装、更新和服务日志统一查看“日志中心”页面');
    expect(card.querySelector('[data-terminal-session="dashboard-terminal"]')).not.toBeNull();
    const link = within(card).getByRole('button', { name: '查看日志中心' });
    expect(link).toHaveAttribute('title', '打开日志中心');
    fireEvent.click(link);
    expect(props.onNavigateToPage).toHaveBeenCalledWith('logs');
  });
});
