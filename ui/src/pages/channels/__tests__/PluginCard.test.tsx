import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { ChannelBanner, ChannelPluginKind, ChannelPluginStatus } from '../../../types/channels';
import { PluginCard } from '../components/PluginCard';
import { useChannelPlugin } from '../hooks/useChannelPlugin';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

let core: FakeCore;
let banners: (ChannelBanner | null)[];

beforeEach(() => {
  core = installFakeCore();
  banners = [];
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

function Harness({ kind, loginBusy = false }: { kind: ChannelPluginKind; loginBusy?: boolean }) {
  const [, setBanner] = useState<ChannelBanner | null>(null);
  const plugin = useChannelPlugin(kind, (banner) => {
    banners.push(banner);
    setBanner(banner);
  });
  const { check } = plugin;
  useEffect(() => {
    void check();
  }, [check]);
  return <PluginCard plugin={plugin} loginBusy={loginBusy} />;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const MISSING: ChannelPluginStatus = { installed: false, version: null, plugin_name: null };
const FEISHU: ChannelPluginStatus = { installed: true, version: '2026.5.7', plugin_name: '@openclaw/feishu' };

describe('PluginCard', () => {
  it('shows the rows as checking, then the status, without install button once installed', async () => {
    const answer = deferred<ChannelPluginStatus>();
    core.command('check_feishu_plugin', () => answer.promise);
    render(<Harness kind="feishu" />);
    expect(screen.getByRole('heading', { name: '插件状态' })).toBeInTheDocument();
    expect(screen.getAllByText('检测中...')).toHaveLength(4);
    expect(screen.getByRole('button', { name: '检测中...' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '安装插件' })).toBeDisabled();
    await act(async () => answer.resolve(FEISHU));
    expect(screen.getByText('已安装')).toBeInTheDocument();
    expect(screen.getByText('2026.5.7')).toBeInTheDocument();
    expect(screen.getByText('@openclaw/feishu')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: '安装插件' })).not.toBeInTheDocument();
    expect(screen.getByRole('button', { name: '刷新' })).toBeEnabled();
  });

  it('shows a failed check as not installed, with the failure', async () => {
    let fails = true;
    core.command('check_qqbot_plugin', () => {
      if (fails) throw '检查 QQ Bot 插件失败: list broke';
      return MISSING;
    });
    render(<Harness kind="qqbot" />);
    await waitFor(() => expect(screen.getByText('未安装')).toBeInTheDocument());
    expect(screen.getAllByText('未识别')).toHaveLength(2);
    expect(screen.getByRole('alert')).toHaveTextContent('检查 QQ Bot 插件失败: list broke');
    expect(screen.getByRole('button', { name: '安装插件' })).toBeEnabled();
    expect(console.error).toHaveBeenCalled();

    fails = false;
    fireEvent.click(screen.getByRole('button', { name: '刷新' }));
    await waitFor(() => expect(screen.queryByRole('alert')).not.toBeInTheDocument());
  });

  it('keeps the install button disabled while a login is busy', async () => {
    core.command('check_weixin_plugin', () => ({ ...MISSING, bound_account_ids: [] }));
    render(<Harness kind="weixin" loginBusy />);
    await waitFor(() => expect(screen.getByText('未安装')).toBeInTheDocument());
    expect(screen.getByRole('button', { name: '安装插件' })).toBeDisabled();
  });

  it('installs, disables its buttons meanwhile, checks again and reports the reply', async () => {
    let installed = false;
    core.command('check_dingtalk_plugin', () => (installed ? { ...FEISHU, plugin_name: 'ddingtalk' } : MISSING));
    const run = deferred<string>();
    core.command('install_dingtalk_plugin', () => run.promise);
    render(<Harness kind="dingtalk" />);
    await waitFor(() => expect(screen.getByText('未安装')).toBeInTheDocument());
    fireEvent.click(screen.getByRole('button', { name: '安装插件' }));
    const busy = await screen.findByRole('button', { name: '安装中...' });
    expect(busy).toBeDisabled();
    expect(screen.getByRole('button', { name: '刷新' })).toBeDisabled();
    expect(banners).toEqual([null]);
    installed = true;
    await act(async () => run.resolve('钉钉插件安装成功: ddingtalk'));
    await waitFor(() => expect(screen.getByText('已安装')).toBeInTheDocument());
    expect(banners.at(-1)).toEqual({ success: true, message: '钉钉插件安装成功: ddingtalk', error: null });
    expect(core.calls('check_dingtalk_plugin')).toHaveLength(2);
  });

  it('reports a failed install in the banner with its own message', async () => {
    core.command('check_feishu_plugin', () => MISSING);
    const failure = '安装飞书插件失败: 404\n\n请手动执行: openclaw plugins install @openclaw/feishu@2026.5.7';
    core.command('install_feishu_plugin', () => {
      throw failure;
    });
    render(<Harness kind="feishu" />);
    await waitFor(() => expect(screen.getByText('未安装')).toBeInTheDocument());
    fireEvent.click(screen.getByRole('button', { name: '安装插件' }));
    await waitFor(() => expect(banners.at(-1)).toEqual({ success: false, message: '安装飞书插件失败', error: failure }));
    expect(screen.getByRole('button', { name: '安装插件' })).toBeEnabled();
    expect(core.calls('check_feishu_plugin')).toHaveLength(1);
  });
});
