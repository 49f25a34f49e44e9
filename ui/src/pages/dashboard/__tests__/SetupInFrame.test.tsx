// The setup card inside the real frame and page: what survives a change of page, and what
// the page's "重新检测" runs.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import App from '../../../App';
import { setupI18n } from '../../../i18n';
import { invoke } from '../../../lib/bridge';
import { environmentStatus } from '../../../testing/environment';
import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);
vi.mock('../components/TerminalPanel', () => ({
  TerminalPanel: ({ sessionId }: { sessionId: string }) => <div data-terminal-session={sessionId} />,
}));
vi.mock('../../logs/LogCentrePage', () => ({ LogCentrePage: () => <div data-page="logs" /> }));

let core: FakeCore;

async function advance(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function nav(label: string) {
  const sidebar = screen.getByRole('navigation', { name: '主导航' });
  fireEvent.click(within(sidebar).getByRole('button', { name: new RegExp(label) }));
}

async function awayAndBack() {
  nav('日志中心');
  await advance(1_000);
  nav('仪表盘');
  await advance(1_000);
}

const openclawRow = () => screen.getByRole('row', { name: /^OpenClaw Core/ });
const statusMessage = () =>
  within(screen.getByRole('region', { name: 'OpenClaw 核心引擎' })).queryByRole('status')?.textContent ?? null;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.setItem('openclaw-language', 'zh');
  setupI18n();
  core = installFakeCore();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  core.command('get_service_status', () => ({ running: false, pid: null, port: 18789 }));
  core.command('get_system_info', () => ({ os: 'linux', os_version: '12', arch: 'x86_64' }));
});

describe('setup card in the frame', () => {
  it('still shows the running install and its message after leaving the page and coming back', async () => {
    core.command('check_environment', () => environmentStatus({ openclaw_installed: false, openclaw_version: null }));
    let finish: (value: unknown) => void = () => {};
    core.command('install_openclaw', () => new Promise((resolve) => (finish = resolve)));
    render(<App />);
    await advance();
    fireEvent.click(within(openclawRow()).getByRole('button', { name: '一键安装' }));
    await advance();
    expect(statusMessage()).toBe('正在静默安装 OpenClaw，详细过程请查看日志中心');

    nav('日志中心');
    await advance(1_000);
    expect(screen.queryByRole('row', { name: /^OpenClaw Core/ })).not.toBeInTheDocument();
    nav('仪表盘');
    await advance(1_000);
    expect(within(openclawRow()).getByRole('button', { name: '安装中...' })).toBeDisabled();
    expect(statusMessage()).toBe('正在静默安装 OpenClaw，详细过程请查看日志中心');

    finish({ success: false, message: 'OpenClaw 安装失败', error: '下载失败: [已隐藏链接]' });
    await advance();
    expect(statusMessage()).toBe('下载失败: [已隐藏链接]');
    expect(within(openclawRow()).getByRole('button', { name: '一键安装' })).toBeEnabled();
    expect(core.calls('install_openclaw')).toHaveLength(1);
  });

  it.each([
    {
      name: 'an OpenClaw install after a failed start',
      env: { openclaw_installed: false, openclaw_version: null },
      row: /^OpenClaw Core/,
      button: '一键安装',
      command: 'install_openclaw',
      opening: '正在静默安装 OpenClaw，详细过程请查看日志中心',
      outcome: '安装 OpenClaw 失败: npm 退出码 1',
    },
    {
      name: 'a Node.js install after a failed start',
      env: { node_installed: false, node_version: null, node_version_ok: false },
      row: /^Node\.js Runtime/,
      button: '一键处理',
      command: 'install_nodejs',
      opening: '正在处理 Node.js Runtime，详细过程请查看日志中心',
      outcome: '下载 Node.js 失败: 连接被拒绝',
    },
  ])('the message box shows the latest action: $name, then a start again', async ({ env, row, button, command, opening, outcome }) => {
    const START_FAILURE = '启动失败: 找不到 openclaw 命令，请先完成安装';
    core.command('check_environment', () => environmentStatus(env));
    core.command('get_ai_config', () => ({ configured_providers: [{ has_api_key: true }] }));
    core.command('start_service', () => {
      throw '找不到 openclaw 命令，请先完成安装';
    });
    let finish: (value: unknown) => void = () => {};
    core.command(command, () => new Promise((resolve) => (finish = resolve)));
    render(<App />);
    await advance();

    fireEvent.click(screen.getByRole('button', { name: '启动服务' }));
    await advance();
    expect(statusMessage()).toBe(START_FAILURE);

    // The install's progress and its failure replace the start's failure.
    fireEvent.click(within(screen.getByRole('row', { name: row })).getByRole('button', { name: button }));
    await advance();
    expect(statusMessage()).toBe(opening);
    finish({ success: false, message: '', error: outcome });
    await advance();
    expect(statusMessage()).toBe(outcome);

    // Away and back, the install's outcome is still the latest.
    await awayAndBack();
    expect(statusMessage()).toBe(outcome);

    // A new start replaces the install's outcome, and stays the latest after a change of page.
    fireEvent.click(screen.getByRole('button', { name: '启动服务' }));
    await advance();
    expect(statusMessage()).toBe(START_FAILURE);
    await awayAndBack();
    expect(statusMessage()).not.toBe(outcome);
  });

  it('"重新检测" reruns the environment, then the update check and the configuration check last', async () => {
    core.command('check_environment', () => environmentStatus({ openclaw_version: '2026.5.7' }));
    let latest = '2026.5.7';
    core.command('check_openclaw_update', () => ({
      update_available: latest !== '2026.5.7',
      action_kind: latest !== '2026.5.7' ? 'upgrade' : null,
      current_version: '2026.5.7',
      latest_version: latest,
    }));
    let allow = ['memory-core'];
    core.command('get_config', () => ({ plugins: { allow } }));
    render(<App />);
    await advance();
    expect(within(openclawRow()).getAllByRole('cell')[1].textContent).toBe('无需操作');

    latest = '2026.6.1';
    allow = ['telegram'];
    const before = core.calls().length;
    fireEvent.click(screen.getByRole('button', { name: '重新检测' }));
    await advance();
    const names = vi.mocked(invoke).mock.calls.slice(before).map(([name]) => name);
    const wanted = ['check_environment', 'get_system_info', 'get_service_status', 'check_openclaw_update', 'get_config'];
    expect(names.filter((n) => wanted.includes(n))).toEqual(wanted);
    expect(within(openclawRow()).getAllByRole('cell')[0].textContent).toBe(
      '当前：2026.5.7最新：2026.6.1（可更新）Memory 插件未完整启用，建议补齐 memory-core。',
    );
    expect(within(openclawRow()).getAllByRole('cell')[1].textContent).toBe('修复配置');
  });
});
