import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import App from '../../App';
import { setupI18n } from '../../i18n';
import { listen } from '../../lib/bridge';
import { logStore } from '../../lib/logger';
import { installFakeCore, type FakeCore } from '../../testing/fakeCore';
import { probeHooks } from './probePages';

vi.mock('../../lib/bridge', async (importOriginal) =>
  (await import('../../testing/bridgeMock')).mockedBridge(importOriginal),
);
vi.mock('../../pages/ai/AiPage', async () => ({ AiPage: (await import('./probePages')).AiProbe }));
vi.mock('../../pages/cron/CronPage', async () => ({ CronPage: (await import('./probePages')).CronProbe }));
vi.mock('../../pages/agents/AgentsPage', async () => ({ AgentsPage: (await import('./probePages')).AgentsProbe }));
vi.mock('../../pages/dashboard/DashboardPage', async () => ({
  DashboardPage: (await import('./probePages')).DashboardProbe,
}));
vi.mock('../../pages/settings/SettingsPage', async () => ({
  SettingsPage: (await import('./probePages')).SettingsProbe,
}));
vi.mock('../../pages/about/AboutPage', async () => ({ AboutPage: (await import('./probePages')).AboutProbe }));

const THIRTY_MINUTES = 1_800_000;

let core: FakeCore;

async function advance(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function renderApp() {
  const view = render(<App />);
  await advance();
  return view;
}

async function click(name: string) {
  fireEvent.click(screen.getByRole('button', { name }));
  await advance();
}

function title(): string {
  return screen.getByRole('heading', { level: 1 }).textContent ?? '';
}

function sidebarLabels(): string[] {
  const nav = screen.getByRole('navigation', { name: '主导航' });
  return within(nav)
    .getAllByRole('button')
    .map((b) => b.textContent ?? '');
}

function pageSwitchLines() {
  return logStore
    .getAll()
    .filter((e) => e.message === '👆 用户操作: 页面切换')
    .map((e) => e.args[0]);
}

function messages(): string[] {
  return logStore.getAll().map((e) => e.message);
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.setItem('openclaw-language', 'zh');
  setupI18n();
  logStore.clear();
  core = installFakeCore();
  for (const key of Object.keys(probeHooks)) delete probeHooks[key];
  window.history.replaceState(null, '', '/');
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  window.history.replaceState(null, '', '/');
});

describe('start-up', () => {
  it('shows the loading screen until the environment check settles, then the dashboard', async () => {
    let answer: (value: unknown) => void = () => {};
    core.command('check_environment', () => new Promise((resolve) => (answer = resolve)));
    await renderApp();
    expect(screen.getByText('正在启动...')).toBeInTheDocument();
    expect(screen.getByAltText('维克澜 Logo')).toBeInTheDocument();

    answer({ node_installed: true, ready: true });
    await advance();
    expect(screen.queryByText('正在启动...')).not.toBeInTheDocument();
    expect(title()).toBe('概览');
    expect(screen.getByText(/环境: .*"ready":true/)).toBeInTheDocument();
    expect(messages()).toEqual(expect.arrayContaining(['🦞 App 组件已挂载', '开始检查系统环境...', '环境检查完成']));
  });

  it('leaves the loading screen when the core does not know the commands yet', async () => {
    // No command is answered: every call fails with "Command … not found".
    await renderApp();
    expect(title()).toBe('概览');
    expect(screen.getByText('环境: 未知')).toBeInTheDocument();
    expect(screen.getByText('STOPPED')).toBeInTheDocument();
    expect(screen.getByText('Gateway 18789')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '复制访问链接' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '打开网页端' })).toBeEnabled();
    expect(logStore.getAll().find((e) => e.message === '环境检查失败')?.args).toEqual([
      'Command check_environment not found',
    ]);
  });

  it('outside the application skips the core and warns once about the environment check', async () => {
    core = installFakeCore({ inside: false });
    await renderApp();
    await advance(10_000);
    expect(title()).toBe('概览');
    expect(core.calls()).toEqual([]);
    expect(logStore.getAll().filter((e) => e.level === 'warn').map((e) => e.message)).toEqual([
      '当前界面未运行在应用中，跳过环境检查',
    ]);
  });

  const flagCases = [
    { name: 'absent', stored: null, count: 11 },
    { name: '"true"', stored: 'true', count: 12 },
    { name: '"TRUE"', stored: 'TRUE', count: 11 },
    { name: '"false"', stored: 'false', count: 11 },
  ];
  it.each(flagCases)('agents flag $name gives $count sidebar entries', async ({ stored, count }) => {
    if (stored !== null) localStorage.setItem('VEXLAN_SHOW_AGENTS_NAV', stored);
    await renderApp();
    const labels = sidebarLabels();
    expect(labels).toHaveLength(count);
    expect(labels.includes('代理')).toBe(count === 12);
  });

  it('lists the groups and entries in sidebar order', async () => {
    localStorage.setItem('VEXLAN_SHOW_AGENTS_NAV', 'true');
    await renderApp();
    expect(sidebarLabels()).toEqual([
      '仪表盘',
      '日志中心',
      '大模型',
      '多模态能力',
      '代理',
      '连接渠道',
      '技能库',
      '定时任务',
      '记忆中心',
      '安全扫描',
      '系统设置',
      '关于',
    ]);
    for (const group of ['工作台', '配置', '自动化', '系统']) expect(screen.getByText(group)).toBeInTheDocument();
  });
});

describe('navigation', () => {
  it('switches on a sidebar click, marks the entry and logs the switch', async () => {
    await renderApp();
    await click('日志中心');
    expect(title()).toBe('应用日志');
    expect(screen.getByRole('button', { name: '日志中心' })).toHaveAttribute('aria-current', 'page');
    expect(screen.getByRole('button', { name: '仪表盘' })).not.toHaveAttribute('aria-current');
    expect(pageSwitchLines()).toEqual([{ from: 'dashboard', to: 'logs' }]);
  });

  it('ignores the current page, unknown pages and agents while its entry is hidden', async () => {
    await renderApp();
    await click('定时任务');
    for (const target of ['前往cron', '前往nowhere', '前往agents']) await click(target);
    expect(title()).toBe('定时任务');
    expect(pageSwitchLines()).toEqual([{ from: 'dashboard', to: 'cron' }]);

    await click('前往memory');
    expect(title()).toBe('记忆中心');
  });

  const hookCases = [
    { name: 'returning false keeps the page', hook: () => false, want: '大模型', logged: false },
    { name: 'resolving false keeps the page', hook: async () => false, want: '大模型', logged: false },
    {
      name: 'throwing keeps the page and logs the error',
      hook: () => {
        throw new Error('磁盘已满');
      },
      want: '大模型',
      logged: true,
    },
    {
      name: 'rejecting keeps the page and logs the error',
      hook: async () => {
        throw new Error('磁盘已满');
      },
      want: '大模型',
      logged: true,
    },
    { name: 'returning true lets the switch happen', hook: () => true, want: '日志中心', logged: false },
    { name: 'returning nothing lets the switch happen', hook: () => undefined, want: '日志中心', logged: false },
  ];
  it.each(hookCases)('a before-leave hook $name', async ({ hook, want, logged }) => {
    probeHooks['钩子'] = hook;
    await renderApp();
    await click('大模型');
    await click('登记钩子');
    await click('日志中心');
    expect(screen.getByRole('button', { name: want })).toHaveAttribute('aria-current', 'page');
    const failure = logStore.getAll().find((e) => e.message === '页面切换前自动保存失败');
    expect(failure !== undefined).toBe(logged);
    if (logged) expect((failure!.args[0] as Error).message).toBe('磁盘已满');
  });

  it('keeps the registered hook until a page clears it', async () => {
    const hook = vi.fn(() => true);
    probeHooks['钩子'] = hook;
    await renderApp();
    await click('大模型');
    await click('登记钩子');
    await click('日志中心');
    await click('仪表盘');
    expect(hook).toHaveBeenCalledTimes(2);

    await click('大模型');
    await click('清除登记');
    await click('日志中心');
    expect(hook).toHaveBeenCalledTimes(3);
    expect(title()).toBe('应用日志');
  });

  it('keeps dashboard task markers across page switches', async () => {
    await renderApp();
    await click('开始启动');
    await click('关于');
    await click('仪表盘');
    expect(screen.getByText('服务任务: starting')).toBeInTheDocument();
  });

  it('shows settings without a log line when the agents page hides its entry', async () => {
    localStorage.setItem('VEXLAN_SHOW_AGENTS_NAV', 'true');
    await renderApp();
    await click('代理');
    expect(title()).toBe('代理配置');
    await click('隐藏代理入口');
    expect(title()).toBe('设置');
    expect(screen.getByText('设置属性: onEnvironmentChange,onShowAgentsNavChange,showAgentsNav')).toBeInTheDocument();
    expect(sidebarLabels()).not.toContain('代理');
    expect(localStorage.getItem('VEXLAN_SHOW_AGENTS_NAV')).toBe('false');
    expect(pageSwitchLines()).toEqual([{ from: 'dashboard', to: 'agents' }]);
  });
});

describe('menu navigation', () => {
  it('goes to settings or about and ignores anything else', async () => {
    await renderApp();
    core.emit('menu:navigate', 'dashboard');
    core.emit('menu:navigate', 'agents');
    core.emit('menu:navigate', { page: 'settings' });
    await advance();
    expect(title()).toBe('概览');

    core.emit('menu:navigate', 'settings');
    await advance();
    expect(title()).toBe('设置');

    core.emit('menu:navigate', 'about');
    await advance();
    core.emit('menu:navigate', 'about');
    await advance();
    expect(title()).toBe('关于');
    expect(pageSwitchLines()).toEqual([
      { from: 'dashboard', to: 'settings' },
      { from: 'settings', to: 'about' },
    ]);
  });

  it('asks the page that is left, like a click', async () => {
    probeHooks['拒绝'] = () => false;
    await renderApp();
    await click('大模型');
    await click('登记拒绝');
    core.emit('menu:navigate', 'settings');
    await advance();
    expect(title()).toBe('AI 模型配置');
  });
});

describe('service status poll', () => {
  it('polls every 3 s without logging and keeps the last status on failure', async () => {
    const answers: (() => unknown)[] = [
      () => ({ running: true, pid: 4321, port: 19001 }),
      () => Promise.reject('查询服务状态失败: boom'),
      () => ({ running: false, pid: null, port: 19001 }),
    ];
    core.command('get_service_status', () => answers.shift()!());
    await renderApp();
    expect(screen.getByText('RUNNING')).toBeInTheDocument();
    expect(screen.getByText('Gateway 19001')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '复制访问链接' })).toBeInTheDocument();

    await advance(3_000);
    expect(core.calls('get_service_status')).toHaveLength(2);
    expect(screen.getByText('RUNNING')).toBeInTheDocument();

    await advance(3_000);
    expect(screen.getByText('STOPPED')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '复制访问链接' })).not.toBeInTheDocument();
    expect(messages().some((m) => m.includes('get_service_status'))).toBe(false);
  });

  it('hands the dashboard a refresh that returns the new status, or nothing on failure', async () => {
    let fail = false;
    core.command('get_service_status', () => (fail ? Promise.reject('x') : { running: true, port: 18789 }));
    await renderApp();
    await click('刷新状态');
    expect(screen.getByText('刷新结果: {"running":true,"port":18789}')).toBeInTheDocument();
    fail = true;
    await click('刷新状态');
    expect(screen.getByText('刷新结果: null')).toBeInTheDocument();
    expect(screen.getByText('RUNNING')).toBeInTheDocument();
  });
});

describe('client update banner', () => {
  const offer = (overrides: Record<string, unknown> = {}) => ({
    update_available: true,
    current_version: '0.0.19',
    latest_version: '0.1.0',
    latest_build_hash: 'abc123',
    package: { name: 'vexlan-0.1.0.dmg' },
    ...overrides,
  });

  function banner() {
    return screen.queryByRole('status');
  }

  it('checks at start and every 30 minutes; a dismissed offer stays hidden until it changes', async () => {
    const answers: unknown[] = [offer(), offer(), offer({ latest_build_hash: 'def456' })];
    core.command('check_client_update', () => answers.shift());
    await renderApp();
    expect(banner()).toHaveTextContent('检测到客户端新版本 0.1.0，当前版本 0.0.19，是否更新？');
    expect(banner()).toHaveTextContent('下载完成后请退出应用，自行卸载当前版本，再安装最新版。');
    expect(screen.getByRole('button', { name: '稍后处理' })).toHaveAttribute('title', '稍后处理');

    await click('稍后处理');
    expect(banner()).not.toBeInTheDocument();
    await advance(THIRTY_MINUTES);
    expect(core.calls('check_client_update')).toHaveLength(2);
    expect(banner()).not.toBeInTheDocument();

    await advance(THIRTY_MINUTES);
    expect(banner()).toBeInTheDocument();
  });

  it('a failed check leaves the banner as it was; a result without an update hides it', async () => {
    const answers: (() => unknown)[] = [
      () => offer(),
      () => Promise.reject('检查更新失败: 网络错误'),
      () => ({ current_version: '0.0.19' }),
    ];
    core.command('check_client_update', () => answers.shift()!());
    await renderApp();
    expect(banner()).toBeInTheDocument();

    await advance(THIRTY_MINUTES);
    expect(banner()).toBeInTheDocument();
    expect(logStore.getAll().some((e) => e.level === 'warn' && e.message === '客户端更新检查失败')).toBe(true);

    await advance(THIRTY_MINUTES);
    expect(banner()).not.toBeInTheDocument();
  });

  const downloadCases = [
    {
      name: 'success gives the message and the file',
      answer: () => ({
        success: true,
        message: '客户端安装包已下载，请退出应用后自行卸载当前版本并安装最新版',
        file_path: '/home/u/Downloads/vexlan-0.1.0.tar.gz',
        error: null,
      }),
      want: ['客户端安装包已下载，请退出应用后自行卸载当前版本并安装最新版：/home/u/Downloads/vexlan-0.1.0.tar.gz'],
    },
    {
      name: 'failure gives the error first',
      answer: () => ({ success: false, message: '未完成', file_path: null, error: '校验失败' }),
      want: ['校验失败'],
    },
    {
      name: 'failure without error gives the message',
      answer: () => ({ success: false, message: '未完成' }),
      want: ['未完成'],
    },
    { name: 'failure without texts', answer: () => ({ success: false }), want: ['客户端下载失败'] },
    {
      name: 'a rejected call',
      answer: () => Promise.reject('下载失败: 连接超时'),
      want: ['客户端下载失败: 下载失败: 连接超时'],
    },
  ];
  it.each(downloadCases)('download: $name', async ({ answer, want }) => {
    core.command('check_client_update', () => offer());
    let finish: () => void = () => {};
    core.command(
      'download_client_update',
      () => new Promise((resolve) => (finish = () => resolve(answer()))),
    );
    await renderApp();
    await click('下载最新版');
    expect(screen.getByRole('button', { name: '下载中...' })).toBeDisabled();

    finish();
    await advance();
    expect(screen.getByRole('button', { name: '下载最新版' })).toBeEnabled();
    for (const text of want) expect(banner()).toHaveTextContent(text);
    expect(banner()?.textContent).not.toMatch(/：$/);
  });

  it('names the latest version "最新版本" when the result has none, and shows another version after a dismissal', async () => {
    const answers: unknown[] = [offer({ latest_version: null }), offer({ latest_version: '0.2.0' })];
    core.command('check_client_update', () => answers.shift());
    await renderApp();
    expect(banner()).toHaveTextContent('检测到客户端新版本 最新版本，当前版本 0.0.19，是否更新？');
    await click('稍后处理');
    expect(banner()).not.toBeInTheDocument();
    await advance(THIRTY_MINUTES);
    expect(banner()).toHaveTextContent('检测到客户端新版本 0.2.0，');
  });
});

describe('view modes', () => {
  it('about-window shows the about page alone and talks to no one', async () => {
    window.history.replaceState(null, '', '/?view=about-window');
    await renderApp();
    await advance(10_000);
    expect(screen.getByText('关于页面 useInnerScroll=false')).toBeInTheDocument();
    expect(screen.queryByRole('navigation')).not.toBeInTheDocument();
    expect(screen.queryByRole('heading', { level: 1 })).not.toBeInTheDocument();
    expect(core.calls()).toEqual([]);
    expect(listen).not.toHaveBeenCalled();
  });

  it('settings-window shows the settings page alone without properties', async () => {
    window.history.replaceState(null, '', '/?view=settings-window');
    await renderApp();
    expect(screen.getByText('设置属性: 无')).toBeInTheDocument();
    expect(screen.queryByRole('navigation')).not.toBeInTheDocument();
    expect(core.calls()).toEqual([]);
  });

  it('any other view is the main view', async () => {
    window.history.replaceState(null, '', '/?view=dashboard-window');
    await renderApp();
    expect(screen.getByRole('navigation', { name: '主导航' })).toBeInTheDocument();
    expect(core.calls('get_service_status')).toHaveLength(1);
  });
});

describe('window behaviour', () => {
  it('suppresses the context menu in the main view inside the app', async () => {
    await renderApp();
    expect(fireEvent.contextMenu(document.body)).toBe(false);
  });

  it('leaves the context menu alone in a window view', async () => {
    window.history.replaceState(null, '', '/?view=about-window');
    await renderApp();
    expect(fireEvent.contextMenu(document.body)).toBe(true);
  });

  it('ends its polls and subscriptions when it unmounts', async () => {
    const { unmount } = await renderApp();
    expect(core.listenerCount('menu:navigate')).toBe(1);
    unmount();
    const calls = core.calls().length;
    await advance(THIRTY_MINUTES);
    expect(core.calls()).toHaveLength(calls);
    for (const event of ['menu:navigate', 'service:log', 'installer:log', 'terminal:data', 'terminal:exit']) {
      expect(core.listenerCount(event)).toBe(0);
    }
    expect(fireEvent.contextMenu(document.body)).toBe(true);
  });

  it('starts the log bridge with the last 200 lines and its events', async () => {
    core.command('get_logs', () => ['[服务] Gateway 已启动']);
    await renderApp();
    expect(core.calls('get_logs')).toEqual([{ lines: 200 }]);
    core.emit('installer:log', { line: null, lines: ['[安装] ✓ Node.js 已就绪'] });
    const bridged = logStore.getAll().filter((e) => e.source !== 'frontend');
    expect(bridged.map((e) => [e.module, e.message])).toEqual([
      ['Service', '[服务] Gateway 已启动'],
      ['Installer', '[安装] ✓ Node.js 已就绪'],
    ]);
  });
});
