import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useRef, useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { ChannelBanner, FeishuQrLoginPoll, FeishuQrLoginStart } from '../../../types/channels';
import { summarizeError, type AccountCard } from '../channelForm';
import { FeishuQrCard } from '../components/FeishuQrCard';
import { FEISHU_NEW_ACCOUNT, feishuQrAccountName, feishuQrTarget, presetFeishuAccountId } from '../feishuQr';
import type { ChannelSelectionEvent, ChannelSlotContext } from '../slotContext';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

describe('Feishu QR rules', () => {
  it.each([
    { name: 'no accounts', ids: [], want: 'default' },
    { name: 'default taken', ids: ['default'], want: 'account-2' },
    { name: 'ids compared normalised', ids: [' Default ', 'account 2'], want: 'account-3' },
    { name: 'a gap is filled', ids: ['default', 'account-3'], want: 'account-2' },
    { name: 'other ids do not matter', ids: ['main', 'sales'], want: 'default' },
  ])('presets $want for $name', ({ ids, want }) => {
    expect(presetFeishuAccountId(ids)).toBe(want);
  });

  it.each([
    { choice: FEISHU_NEW_ACCOUNT, id: ' Sales Team@1 ', name: ' 海外 ', target: 'sales-team1', accountName: '海外' },
    { choice: FEISHU_NEW_ACCOUNT, id: '@@', name: '  ', target: '', accountName: null },
    { choice: 'main', id: 'ignored', name: '不发送', target: 'main', accountName: null },
  ])('targets $target', ({ choice, id, name, target, accountName }) => {
    expect(feishuQrTarget(choice, id)).toBe(target);
    expect(feishuQrAccountName(choice, name)).toBe(accountName);
  });
});

const RECORD: FeishuQrLoginStart = {
  qr_url: 'https://accounts.example/verify?user_code=UC-1&from=oc_onboard&tp=ob_cli_app',
  user_code: 'UC-1',
  device_code: 'DC-1',
  interval: 1,
  expire_in: 600,
  domain: 'feishu',
};

let core: FakeCore;
let banners: (ChannelBanner | null)[];
let emitSelection: (event: ChannelSelectionEvent) => void;
let reloadAndReselect: Mock<() => Promise<void>>;
let refreshPlugin: Mock<(kind: string) => Promise<void>>;

function Harness({ accounts = [], installing = false }: { accounts?: AccountCard[]; installing?: boolean }) {
  const [loginBusy, setLoginBusy] = useState<string | null>(null);
  const listeners = useRef(new Set<(event: ChannelSelectionEvent) => void>());
  emitSelection = (event) => listeners.current.forEach((listener) => listener(event));
  const context: ChannelSlotContext = {
    record: { id: 'feishu', channel_type: 'feishu', enabled: true, config: {} },
    form: {},
    accounts,
    selectedAccount: accounts[0]?.id ?? '',
    defaultAccount: accounts[0]?.id ?? '',
    hasUnsavedEdits: () => false,
    loginBusy,
    setLoginBusy,
    reloadAndReselect,
    pluginStatuses: {},
    pluginInstalling: { feishu: installing },
    refreshPlugin,
    setBanner: (banner) => banners.push(banner),
    summarizeError,
    onSelection: (listener) => {
      listeners.current.add(listener);
      return () => listeners.current.delete(listener);
    },
  };
  return <FeishuQrCard context={context} />;
}

/** Lets time pass on the fake clock and settles the promises it releases. */
async function wait(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function startLogin(record: FeishuQrLoginStart = RECORD) {
  core.command('start_feishu_qr_login', () => record);
  fireEvent.click(screen.getByRole('button', { name: '开始扫码登录' }));
  await wait(0);
  return screen.getByRole('dialog', { name: '飞书扫码登录' });
}

function answerPolls(...answers: (FeishuQrLoginPoll | (() => Promise<FeishuQrLoginPoll>))[]) {
  const queue = [...answers];
  core.command('poll_feishu_qr_login', () => {
    const next = queue.length > 1 ? queue.shift()! : queue[0];
    return typeof next === 'function' ? next() : next;
  });
}

const PENDING: FeishuQrLoginPoll = { status: 'pending', message: '等待扫码确认' };
const lastBanner = () => banners[banners.length - 1];

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore();
  banners = [];
  reloadAndReselect = vi.fn(async () => {});
  refreshPlugin = vi.fn(async () => {});
});

afterEach(() => {
  vi.useRealTimers();
});

describe('FeishuQrCard', () => {
  it('opens the dialog with the code drawn in the page, then polls every max(interval, 3) s, the first poll waiting too', async () => {
    render(<Harness />);
    answerPolls(PENDING);
    const dialog = await startLogin();
    expect(core.calls('start_feishu_qr_login')).toEqual([{}]);
    expect(lastBanner()).toEqual({ success: true, message: '二维码已生成，请直接在当前页面用飞书 / Lark 手机 App 扫码。', error: null });
    expect(within(dialog).getByRole('img', { name: '飞书扫码二维码' })).toHaveAttribute('width', '320');
    expect(within(dialog).getByText('UC-1')).toBeInTheDocument();
    expect(within(dialog).getByText('二维码已生成')).toBeInTheDocument();
    expect(dialog.querySelector('[src], [href]')).toBeNull();

    await wait(2999);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(0);
    await wait(1);
    expect(core.calls('poll_feishu_qr_login')).toEqual([
      { deviceCode: 'DC-1', domain: 'feishu', accountId: 'default', accountName: null },
    ]);
    expect(within(dialog).getByText('等待手机确认...')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '重新生成二维码' })).toBeDisabled();
    await wait(3000);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(2);
  });

  it('uses a longer interval as given and never overlaps steps', async () => {
    render(<Harness />);
    let release: (answer: FeishuQrLoginPoll) => void = () => {};
    answerPolls(() => new Promise((resolve) => (release = resolve)));
    await startLogin({ ...RECORD, interval: 7 });
    await wait(6999);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(0);
    await wait(1);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(1);
    await wait(60_000);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(1);
    answerPolls(PENDING);
    await act(async () => release(PENDING));
    await wait(6999);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(1);
    await wait(1);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(2);
  });

  it('stops at the deadline with the expiry message and keeps the dialog open', async () => {
    render(<Harness />);
    answerPolls(PENDING);
    await startLogin({ ...RECORD, interval: 3, expire_in: 10 });
    await wait(9000);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(3);
    await wait(3000);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(3);
    expect(lastBanner()).toEqual({ success: false, message: '飞书二维码已过期，请重新生成。', error: null });
    expect(screen.getByRole('dialog', { name: '飞书扫码登录' })).toBeInTheDocument();
    await wait(60_000);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(3);
  });

  it('restarts with a fresh deadline when the target changes', async () => {
    render(<Harness accounts={[{ id: 'main', values: { name: '主账号' } }]} />);
    answerPolls(PENDING);
    const dialog = await startLogin({ ...RECORD, interval: 3, expire_in: 5 });
    expect(within(dialog).getByRole('option', { name: '覆盖已有账号: 主账号 (main)' })).toBeInTheDocument();
    await wait(3000);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(1);
    await wait(1000);
    fireEvent.change(within(dialog).getByPlaceholderText('例如 海外客服号'), { target: { value: ' 海外客服号 ' } });
    // The old run would have polled at 6 s and expired; the new one polls 3 s after the change.
    await wait(2999);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(1);
    await wait(1);
    expect(core.calls('poll_feishu_qr_login')[1]).toMatchObject({ accountId: 'default', accountName: '海外客服号' });

    fireEvent.change(within(dialog).getByRole('combobox'), { target: { value: 'main' } });
    expect(within(dialog).queryByPlaceholderText('例如 main、sales、support')).toBeNull();
    await wait(3000);
    expect(core.calls('poll_feishu_qr_login')[2]).toMatchObject({ accountId: 'main', accountName: null });
    expect(banners.some((banner) => banner?.message === '飞书二维码已过期，请重新生成。')).toBe(false);
  });

  it('ignores a success that answers a run already restarted', async () => {
    render(<Harness />);
    let release: (answer: FeishuQrLoginPoll) => void = () => {};
    answerPolls(() => new Promise((resolve) => (release = resolve)));
    const dialog = await startLogin();
    await wait(3000);
    answerPolls(PENDING);
    fireEvent.change(within(dialog).getByPlaceholderText('例如 main、sales、support'), { target: { value: 'sales' } });
    await act(async () => release({ status: 'success', message: '飞书扫码登录成功，配置已写入账号 default' }));
    expect(screen.getByRole('dialog', { name: '飞书扫码登录' })).toBeInTheDocument();
    expect(reloadAndReselect).not.toHaveBeenCalled();
    await wait(3000);
    expect(core.calls('poll_feishu_qr_login')[1]).toMatchObject({ accountId: 'sales' });
  });

  it('closes on success, reloads and refreshes the plugin, then shows the message', async () => {
    render(<Harness />);
    answerPolls(PENDING, { status: 'success', message: '飞书扫码登录成功，配置已写入账号 default' });
    await startLogin();
    await wait(6000);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(reloadAndReselect).toHaveBeenCalledTimes(1);
    expect(refreshPlugin).toHaveBeenCalledWith('feishu');
    expect(lastBanner()).toEqual({ success: true, message: '飞书扫码登录成功，配置已写入账号 default', error: null });
    expect(screen.getByRole('button', { name: '开始扫码登录' })).toBeEnabled();
    await wait(60_000);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(2);
  });

  it.each([
    { status: 'denied', message: '登录已被取消' },
    { status: 'expired', message: '二维码已过期，请重新生成' },
    { status: 'error', message: 'weird: 未知错误' },
  ] as FeishuQrLoginPoll[])('ends on $status with the message, the dialog left open', async (answer) => {
    render(<Harness />);
    answerPolls(answer);
    const dialog = await startLogin();
    await wait(3000);
    expect(lastBanner()).toEqual({ success: false, message: answer.message, error: null });
    expect(within(dialog).getByText('二维码已生成')).toBeInTheDocument();
    await wait(60_000);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(1);
  });

  it('ends on a failed call with the failure text', async () => {
    render(<Harness />);
    core.command('poll_feishu_qr_login', () => {
      throw '请求飞书登录接口失败: timed out';
    });
    await startLogin();
    await wait(3000);
    expect(lastBanner()).toEqual({ success: false, message: '轮询飞书扫码状态失败', error: '请求飞书登录接口失败: timed out' });
    await wait(60_000);
    expect(core.calls('poll_feishu_qr_login')).toHaveLength(1);
  });

  it('shows a failed start and clears the busy mark', async () => {
    render(<Harness />);
    core.command('start_feishu_qr_login', () => {
      throw '当前环境不支持飞书 client_secret 登录方式';
    });
    fireEvent.click(screen.getByRole('button', { name: '开始扫码登录' }));
    await wait(0);
    expect(lastBanner()).toEqual({ success: false, message: '生成飞书二维码失败', error: '当前环境不支持飞书 client_secret 登录方式' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: '开始扫码登录' })).toBeEnabled();
  });

  it('shows the spinner text while starting and is disabled while the plugin installs', async () => {
    const { rerender } = render(<Harness />);
    let release: (record: FeishuQrLoginStart) => void = () => {};
    core.command('start_feishu_qr_login', () => new Promise((resolve) => (release = resolve)));
    fireEvent.click(screen.getByRole('button', { name: '开始扫码登录' }));
    await wait(0);
    expect(screen.getByRole('button', { name: '生成中...' })).toBeDisabled();
    await act(async () => release(RECORD));
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: '开始扫码登录' })).toBeEnabled();
    rerender(<Harness installing />);
    expect(screen.getByRole('button', { name: '开始扫码登录' })).toBeDisabled();
  });

  it('refuses to start without a target, and resets the target on a change of the account list', async () => {
    render(<Harness />);
    answerPolls(PENDING);
    const dialog = await startLogin();
    const idField = within(dialog).getByPlaceholderText('例如 main、sales、support');
    expect(idField).toHaveValue('default');
    fireEvent.change(idField, { target: { value: '@@' } });
    fireEvent.click(screen.getByRole('button', { name: '关闭' }));
    fireEvent.click(screen.getByRole('button', { name: '开始扫码登录' }));
    await wait(0);
    expect(lastBanner()).toEqual({ success: false, message: '请选择要写入的飞书账号，或填写新的账号 ID。', error: null });
    expect(core.calls('start_feishu_qr_login')).toHaveLength(1);

    act(() => emitSelection({ kind: 'account-list-changed', channelId: 'feishu', accountIds: ['default'] }));
    const reopened = await startLogin();
    expect(within(reopened).getByPlaceholderText('例如 main、sales、support')).toHaveValue('account-2');
    act(() => emitSelection({ kind: 'account-list-changed', channelId: 'telegram', accountIds: [] }));
    expect(within(reopened).getByPlaceholderText('例如 main、sales、support')).toHaveValue('account-2');
  });
});
