import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi, type Mock, type MockInstance } from 'vitest';

import { setupI18n } from '../../i18n';
import { openWithSystem } from '../../lib/bridge';
import { installFakeCore, type FakeCore } from '../../testing/fakeCore';
import { LOCAL_ONLY_COPY_NOTICE, PageHeader, SHAREABLE_COPY_NOTICE } from '../PageHeader';

vi.mock('../../lib/bridge', async (importOriginal) =>
  (await import('../../testing/bridgeMock')).mockedBridge(importOriginal),
);

let core: FakeCore;
let alertSpy: MockInstance<(message?: unknown) => void>;
let writeText: Mock<(text: string) => Promise<void>>;

function setClipboard(value: unknown) {
  Object.defineProperty(navigator, 'clipboard', { value, configurable: true });
}

async function press(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
  });
}

beforeEach(() => {
  localStorage.setItem('openclaw-language', 'zh');
  setupI18n();
  core = installFakeCore();
  alertSpy = vi.spyOn(window, 'alert').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  writeText = vi.fn((_text: string) => Promise.resolve());
  setClipboard({ writeText });
});

const running = { running: true, port: 19001 };

it('shows the page title and description from the resources', () => {
  render(<PageHeader currentPage="channels" serviceStatus={null} />);
  expect(screen.getByRole('heading', { level: 1, name: '消息渠道' })).toBeInTheDocument();
  expect(screen.getByText('配置 Telegram、Discord、飞书等')).toBeInTheDocument();
  expect(screen.getByRole('button', { name: '打开网页端' })).toHaveAttribute('title', '打开网页端');
});

describe('copy action', () => {
  const cases = [
    { name: 'loopback address', address: 'http://127.0.0.1:19001/#token=t', notice: LOCAL_ONLY_COPY_NOTICE },
    { name: 'localhost', address: 'http://localhost:19001/', notice: LOCAL_ONLY_COPY_NOTICE },
    { name: 'network address', address: 'http://192.168.1.20:19001/#token=t', notice: SHAREABLE_COPY_NOTICE },
    { name: 'host merely containing localhost', address: 'http://localhost.example.com/', notice: SHAREABLE_COPY_NOTICE },
    { name: 'unparsable text with a local host', address: '127.0.0.1:19001', notice: LOCAL_ONLY_COPY_NOTICE },
    { name: 'unparsable text without one', address: 'not an address', notice: SHAREABLE_COPY_NOTICE },
  ];
  it.each(cases)('$name', async ({ address, notice }) => {
    core.command('get_dashboard_share_url', () => address);
    render(<PageHeader currentPage="dashboard" serviceStatus={running} />);
    expect(screen.getByRole('button', { name: '复制访问链接' })).toHaveAttribute('title', '复制可分享访问链接');
    await press('复制访问链接');
    expect(writeText).toHaveBeenCalledWith(address);
    expect(alertSpy).toHaveBeenCalledWith(notice);
  });

  it('falls back to a hidden text area without the clipboard interface', async () => {
    setClipboard(undefined);
    let copied: string | undefined;
    const execCommand = vi.fn(() => {
      copied = document.querySelector('textarea')?.value;
      return true;
    });
    Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
    core.command('get_dashboard_share_url', () => 'http://10.0.0.2:18789/');
    render(<PageHeader currentPage="dashboard" serviceStatus={running} />);
    await press('复制访问链接');
    expect(execCommand).toHaveBeenCalledWith('copy');
    expect(copied).toBe('http://10.0.0.2:18789/');
    expect(document.querySelector('textarea')).toBeNull();
    expect(alertSpy).toHaveBeenCalledWith(SHAREABLE_COPY_NOTICE);
  });

  it('uses the text area when the clipboard interface refuses', async () => {
    writeText.mockRejectedValue(new DOMException('not allowed', 'NotAllowedError'));
    const execCommand = vi.fn(() => true);
    Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
    core.command('get_dashboard_share_url', () => 'http://127.0.0.1:19001/');
    render(<PageHeader currentPage="dashboard" serviceStatus={running} />);
    await press('复制访问链接');
    expect(execCommand).toHaveBeenCalledWith('copy');
    expect(alertSpy).toHaveBeenCalledWith(LOCAL_ONLY_COPY_NOTICE);
  });

  it('reports a failure with the core text', async () => {
    core.command('get_dashboard_share_url', () => Promise.reject('Gateway 未运行'));
    render(<PageHeader currentPage="dashboard" serviceStatus={running} />);
    await press('复制访问链接');
    expect(alertSpy).toHaveBeenCalledWith('复制访问链接失败: Gateway 未运行');
    expect(screen.getByRole('button', { name: '复制访问链接' })).toBeEnabled();
  });

  it('disables both while opening, and copy while copying', async () => {
    let answer: (v: string) => void = () => {};
    core.command('get_dashboard_url', () => new Promise((resolve) => (answer = resolve)));
    render(<PageHeader currentPage="dashboard" serviceStatus={running} />);
    await press('打开网页端');
    expect(screen.getByRole('button', { name: '打开网页端' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '复制访问链接' })).toBeDisabled();
    await act(async () => answer('http://127.0.0.1:19001/'));
    expect(screen.getByRole('button', { name: '打开网页端' })).toBeEnabled();
  });
});

describe('open action', () => {
  it('opens the dashboard address with the system handler', async () => {
    core.command('get_dashboard_url', () => 'http://127.0.0.1:19001/#token=secret');
    render(<PageHeader currentPage="dashboard" serviceStatus={running} />);
    await press('打开网页端');
    expect(openWithSystem).toHaveBeenCalledTimes(1);
    expect(openWithSystem).toHaveBeenCalledWith('http://127.0.0.1:19001/#token=secret');
  });

  const fallbackCases = [
    { name: 'with a status port', status: running, want: 'http://127.0.0.1:19001' },
    { name: 'without a status', status: null, want: 'http://127.0.0.1:18789' },
  ];
  it.each(fallbackCases)('falls back to the plain local address $name', async ({ status, want }) => {
    // get_dashboard_url is unknown to the core for now, so it fails.
    render(<PageHeader currentPage="dashboard" serviceStatus={status} />);
    await press('打开网页端');
    expect(openWithSystem).toHaveBeenCalledWith(want);
    expect(console.error).toHaveBeenCalledWith('打开 Dashboard 失败:', 'Command get_dashboard_url not found');
    expect(screen.getByRole('button', { name: '打开网页端' })).toBeEnabled();
  });
});
