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
