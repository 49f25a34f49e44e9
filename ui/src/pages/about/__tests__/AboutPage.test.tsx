import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import { AboutPage } from '../AboutPage';
import { packageDetails } from '../components/ClientInfoSection';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal, (invoke) => ({
    getAppVersion: () => invoke('plugin:app|version'),
  })),
);

let core: FakeCore;

const OFFER = {
  update_available: true,
  current_version: '0.0.19',
  latest_version: '0.0.21',
  latest_build_hash: null,
  package: { name: 'Vexlan-0.0.21-x64.tar.gz', platform: 'linux-x64', create_time: '2026-12-01', remark: '修复' },
  error: null,
};

async function settle() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

async function renderPage() {
  render(<AboutPage useInnerScroll={false} />);
  await settle();
}

async function click(name: string) {
  fireEvent.click(screen.getByRole('button', { name }));
  await settle();
}

const version = () => screen.getByTestId('client-version').textContent;
const status = () => screen.getByTestId('client-update-status').textContent;
const banner = () => screen.queryByRole('region', { name: '新版本' });
const redDetail = () => screen.queryByRole('alert');

beforeEach(() => {
  core = installFakeCore();
  core.command('plugin:app|version', () => '0.0.19');
});

type VersionCase = { name: string; shell: () => unknown; fromCore: () => unknown; want: string };

describe('current version', () => {
  it.each<VersionCase>([
    { name: 'from the shell', shell: () => '0.0.19', fromCore: () => 'unused', want: '0.0.19' },
    { name: 'from the core when the shell fails', shell: () => Promise.reject('no'), fromCore: () => '0.0.18', want: '0.0.18' },
    { name: 'unknown when both fail', shell: () => Promise.reject('no'), fromCore: () => Promise.reject('no'), want: '未知版本' },
  ])('$name', async ({ shell, fromCore, want }) => {
    core.command('plugin:app|version', shell);
    core.command('get_client_version', fromCore);
    await renderPage();
    expect(version()).toBe(want);
  });

  it('outside the app: the development marker, and no check', async () => {
    core = installFakeCore({ inside: false });
    await renderPage();
    expect(version()).toBe('开发环境');
    await click('检查更新');
    expect(status()).toBe('开发环境下无法检查客户端更新');
    expect(redDetail()).toHaveTextContent('开发环境下无法检查客户端更新');
    expect(core.calls()).toEqual([]);
  });
});

describe('check', () => {
  it('starts with the hint, and shows the outcome of each check', async () => {
    const answers: (() => unknown)[] = [
      () => OFFER,
      () => ({ ...OFFER, update_available: false, package: null }),
      () => Promise.reject('请求失败'),
    ];
    core.command('check_client_update', () => answers.shift()!());
    await renderPage();
    expect(status()).toBe('点击右侧检查更新按钮检查新版本');
    expect(banner()).not.toBeInTheDocument();

    await click('检查更新');
    expect(status()).toBe('检测到新版本，请通过上方横幅完成更新');
    expect(screen.getByText('linux-x64 | 2026-12-01 | 修复')).toBeInTheDocument();
    expect(banner()).toHaveTextContent('检测到客户端新版本 0.0.21，当前版本 0.0.19，是否更新？');

    await click('检查更新');
    expect(status()).toBe('已是最新版');
    expect(banner()).not.toBeInTheDocument();

    await click('检查更新');
    expect(status()).toBe('检查更新失败');
    expect(redDetail()).toHaveTextContent('检查更新失败: 请求失败');
  });

  it('an answer carrying an error is a failed check with a retry, never "已是最新版"', async () => {
    const unreachable = {
      update_available: false,
      current_version: '0.0.19',
      latest_version: null,
      package: null,
      error: '请求客户端更新接口失败: 无法连接到 127.0.0.1:9（连接被拒绝或网络不可达）',
    };
    const answers: (() => unknown)[] = [() => unreachable, () => ({ ...unreachable, error: null })];
    core.command('check_client_update', () => answers.shift()!());
    await renderPage();

    await click('检查更新');
    expect(status()).toBe('检查更新失败');
    expect(redDetail()).toHaveTextContent('检查更新失败: 请求客户端更新接口失败: 无法连接到 127.0.0.1:9（连接被拒绝或网络不可达）');
    expect(screen.queryByText('已是最新版')).not.toBeInTheDocument();

    await click('重试');
    expect(core.calls('check_client_update')).toHaveLength(2);
    expect(status()).toBe('已是最新版');
    expect(redDetail()).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '重试' })).not.toBeInTheDocument();
  });

  it('disables the button while checking', async () => {
    let finish: () => void = () => {};
    core.command('check_client_update', () => new Promise((resolve) => (finish = () => resolve(OFFER))));
    await renderPage();
    await click('检查更新');
    expect(screen.getByRole('button', { name: '检查中...' })).toBeDisabled();
    finish();
    await settle();
    expect(screen.getByRole('button', { name: '检查更新' })).toBeEnabled();
  });

  it.each([
    { name: 'all three', pkg: { platform: 'linux-x64', create_time: '2026-12-01', remark: 'r' }, want: 'linux-x64 | 2026-12-01 | r' },
    { name: 'empty ones left out', pkg: { platform: 'linux-x64', create_time: '', remark: null }, want: 'linux-x64' },
    { name: 'no package', pkg: null, want: '' },
  ])('package details: $name', ({ pkg, want }) => {
    expect(packageDetails({ result: { ...OFFER, package: pkg } })).toBe(want);
  });
});

describe('download', () => {
  type DownloadCase = {
    name: string;
    /** The answers of the checks in turn: the first offers the update, a second follows a failure. */
    checks: unknown[];
    download: () => unknown;
    checkCalls: number;
    status: string;
    banner: string | null;
    red: string | null;
  };
  it.each<DownloadCase>([
    {
      name: 'a success gives its message and path under the banner',
      checks: [OFFER],
      download: () => ({
        success: true,
        message: '客户端安装包已下载，请退出应用后自行卸载当前版本并安装最新版',
        file_path: '/home/u/Downloads/Vexlan-0.0.21-x64.tar.gz',
        error: null,
      }),
      checkCalls: 1,
      status: '已下载新版安装包',
      banner: '客户端安装包已下载，请退出应用后自行卸载当前版本并安装最新版：/home/u/Downloads/Vexlan-0.0.21-x64.tar.gz',
      red: null,
    },
    {
      name: 'a failed download checks again; the fresh result may hide the banner',
      checks: [OFFER, { ...OFFER, update_available: false, package: null }],
      download: () => ({ success: false, message: '当前客户端已是最新版本', file_path: null, error: null }),
      checkCalls: 2,
      status: '下载更新失败',
      banner: null,
      red: '当前客户端已是最新版本',
    },
    {
      name: 'a failed download whose re-check still offers keeps the banner with the error',
      checks: [OFFER, OFFER],
      download: () => ({
        success: false,
        message: '客户端下载失败',
        file_path: null,
        error: '校验下载资源失败: Vexlan.tar.gz 的 SHA-256 不一致',
      }),
      checkCalls: 2,
      status: '下载更新失败',
      banner: '校验下载资源失败: Vexlan.tar.gz 的 SHA-256 不一致',
      red: null,
    },
    {
      name: 'a rejected download call',
      checks: [OFFER, OFFER],
      download: () => Promise.reject('连接中断'),
      checkCalls: 1,
      status: '下载更新失败',
      banner: '下载更新失败: 连接中断',
      red: null,
    },
  ])('$name', async ({ checks, download, checkCalls, status: wantStatus, banner: wantBanner, red }) => {
    const answers = [...checks];
    core.command('check_client_update', () => answers.shift());
    core.command('download_client_update', download);
    await renderPage();
    await click('检查更新');
    await click('下载新版');
    expect(core.calls('check_client_update')).toHaveLength(checkCalls);
    expect(status()).toBe(wantStatus);
    if (wantBanner === null) {
      expect(banner()).not.toBeInTheDocument();
    } else {
      expect(banner()).toHaveTextContent(wantBanner);
    }
    if (red === null) {
      expect(redDetail()).not.toBeInTheDocument();
    } else {
      expect(redDetail()).toHaveTextContent(red);
    }
  });

  it('both buttons are disabled while downloading', async () => {
    let finish: () => void = () => {};
    core.command('check_client_update', () => OFFER);
    core.command(
      'download_client_update',
      () => new Promise((resolve) => (finish = () => resolve({ success: true, message: 'ok', file_path: '/p' }))),
    );
    await renderPage();
    await click('检查更新');
    await click('下载新版');
    expect(screen.getByRole('button', { name: '下载中...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '检查更新' })).toBeDisabled();
    finish();
    await settle();
    expect(screen.getByRole('button', { name: '下载新版' })).toBeEnabled();
  });
});
