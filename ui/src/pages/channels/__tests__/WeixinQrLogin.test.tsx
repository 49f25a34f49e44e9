import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { qrCodePath } from '../../../components/ui/QrCode';
import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { ChannelConfig, WeixinQrLoginPoll, WeixinQrLoginStart } from '../../../types/channels';
import { ChannelsPage } from '../ChannelsPage';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

const FIRST_LINK = 'https://login.example.test/qr?ticket=first';
const NEW_LINK = 'https://login.example.test/qr?ticket=second-and-longer';
const STARTED: WeixinQrLoginStart = { qr_url: FIRST_LINK, session_key: 'sess-1', message: '' };

let core: FakeCore;
/** Poll answers in order; a string is a failure; past the end every poll is pending. */
let pollAnswers: (Partial<WeixinQrLoginPoll> | string | Promise<WeixinQrLoginPoll>)[];
let startAnswer: () => WeixinQrLoginStart | Promise<WeixinQrLoginStart>;
let nameFailure: string | null;

function pending(over: Partial<WeixinQrLoginPoll> = {}): WeixinQrLoginPoll {
  return { status: 'pending', message: '等待扫码', qr_url: null, requires_verify_code: false, account_id: null, ...over };
}

const SUCCESS: Partial<WeixinQrLoginPoll> = {
  status: 'success',
  message: '与微信连接成功',
  account_id: 'abc-im-bot',
};

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore();
  pollAnswers = [];
  startAnswer = () => ({ ...STARTED });
  nameFailure = null;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  core.command('get_channels_config', (): ChannelConfig[] =>
    ['feishu', 'openclaw-weixin'].map((id) => ({ id, channel_type: id, enabled: false, config: {} })),
  );
  for (const kind of ['feishu', 'qqbot', 'weixin', 'dingtalk']) {
    core.command(`check_${kind}_plugin`, () => ({ installed: true, version: '1.0.0', plugin_name: kind }));
  }
  core.command('start_weixin_qr_login', () => startAnswer());
  core.command('poll_weixin_qr_login', () => {
    const next = pollAnswers.shift();
    if (typeof next === 'string') throw next;
    if (next instanceof Promise) return next;
    return pending(next);
  });
  core.command('submit_weixin_qr_verify_code', () => '验证码已提交，等待微信确认...');
  core.command('cancel_weixin_qr_login', () => '已取消当前微信扫码会话');
  core.command('set_weixin_account_display_name', () => {
    if (nameFailure) throw nameFailure;
    return '已保存';
  });
});

afterEach(() => {
  vi.useRealTimers();
});

async function advance(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const polls = () => core.calls('poll_weixin_qr_login').length;
const dialog = () => screen.queryByRole('dialog', { name: '微信扫码登录' });
const inDialog = () => within(dialog()!);
const startButton = () => within(screen.getByRole('region', { name: '扫码登录' })).getByRole('button');
const qrPath = () => inDialog().getByRole('img', { name: '微信扫码二维码' }).querySelector('path')!.getAttribute('d');

async function openWeixinPanel() {
  render(<ChannelsPage registerBeforeLeave={vi.fn()} />);
  await advance();
  const list = within(screen.getByRole('complementary', { name: '渠道列表' }));
  fireEvent.click(list.getByRole('button', { name: /^微信/ }));
  await advance();
}

async function startLogin() {
  fireEvent.click(screen.getByRole('button', { name: '开始扫码登录' }));
  await advance();
}

describe('WeChat QR login dialog', () => {
  it.each([
    { name: 'an ordinary answer', first: pending(), next: 3000, digits: false, link: FIRST_LINK },
    { name: 'an answer wanting the digits', first: pending({ requires_verify_code: true }), next: 1500, digits: true, link: FIRST_LINK },
    { name: 'an answer with a new link', first: pending({ qr_url: NEW_LINK }), next: 1500, digits: false, link: NEW_LINK },
  ])('polls 1.5 s after the start, then after $name $next ms', async ({ first, next, digits, link }) => {
    pollAnswers = [first];
    await openWeixinPanel();
    await startLogin();
    expect(core.calls('start_weixin_qr_login')).toEqual([{ accountId: null, accountName: null }]);
    expect(qrPath()).toBe(qrCodePath(FIRST_LINK)!.path);
    expect(screen.getByRole('status')).toHaveTextContent('二维码已生成，请直接在当前页面使用手机微信扫码。');

    await advance(1499);
    expect(polls()).toBe(0);
    await advance(1);
    expect(core.calls('poll_weixin_qr_login')).toEqual([{ sessionKey: 'sess-1' }]);
    expect(startButton()).toHaveTextContent('重新生成二维码');
    expect(startButton()).toBeDisabled();
    expect(qrPath()).toBe(qrCodePath(link)!.path);
    expect(inDialog().queryByLabelText('手机上显示的数字') !== null).toBe(digits);
    expect(inDialog().getByText('等待扫码')).toBeInTheDocument();

    await advance(next - 1);
    expect(polls()).toBe(1);
    await advance(1);
    expect(core.calls('poll_weixin_qr_login')).toEqual([{ sessionKey: 'sess-1' }, { sessionKey: 'sess-1' }]);
  });

  it.each([
    { name: 'a typed name', typed: ' 客服微信 ', failure: null, saved: [{ accountId: 'abc-im-bot', accountName: '客服微信' }] },
    { name: 'a blank name', typed: '   ', failure: null, saved: [] },
    { name: 'a failed save', typed: '客服微信', failure: '写入配置失败: 磁盘已满', saved: [{ accountId: 'abc-im-bot', accountName: '客服微信' }] },
  ])('on success saves $name with the poll account id', async ({ typed, failure, saved }) => {
    nameFailure = failure;
    pollAnswers = [pending(), SUCCESS];
    await openWeixinPanel();
    await startLogin();
    await advance(1500);
    fireEvent.change(inDialog().getByPlaceholderText('例如 客服微信'), { target: { value: typed } });
    const listings = core.calls('get_channels_config').length;
    await advance(3000);

    expect(core.calls('set_weixin_account_display_name')).toEqual(saved);
    expect(inDialog().getByText('微信扫码登录成功')).toBeInTheDocument();
    expect(inDialog().getByText('当前登录账号：abc-im-bot')).toBeInTheDocument();
    expect(core.calls('get_channels_config').length).toBe(listings + 1);
    if (failure) {
      expect(screen.getByRole('alert')).toHaveTextContent('微信已绑定成功，但显示名称保存失败');
    } else {
      expect(screen.getByRole('status')).toHaveTextContent('与微信连接成功');
    }
    await advance(10000);
    expect(polls()).toBe(2);

    // The login is over: closing gives nothing up.
    fireEvent.click(inDialog().getByRole('button', { name: '关闭' }));
    expect(dialog()).toBeNull();
    expect(core.calls('cancel_weixin_qr_login')).toEqual([]);
  });

  it.each([
    { name: 'between polls', inFlight: false },
    { name: 'while a poll is answered', inFlight: true },
  ])('closing $name sends one cancel and ignores what follows', async ({ inFlight }) => {
    const late = deferred<WeixinQrLoginPoll>();
    pollAnswers = inFlight ? [late.promise] : [pending()];
    await openWeixinPanel();
    await startLogin();
    await advance(1500);
    expect(polls()).toBe(1);

    fireEvent.click(inDialog().getByRole('button', { name: '关闭' }));
    await advance();
    expect(dialog()).toBeNull();
    expect(core.calls('cancel_weixin_qr_login')).toEqual([{ sessionKey: 'sess-1' }]);

    late.resolve({ ...pending(), ...SUCCESS } as WeixinQrLoginPoll);
    await advance(10000);
    expect(polls()).toBe(1);
    expect(dialog()).toBeNull();
    expect(core.calls('set_weixin_account_display_name')).toEqual([]);
    expect(screen.queryByText('微信扫码登录成功')).toBeNull();
    expect(startButton()).toHaveTextContent('开始扫码登录');
    expect(startButton()).toBeEnabled();
  });

  it('closing during the start lets its success open the dialog with the new session and its result', async () => {
    const started = deferred<WeixinQrLoginStart>();
    startAnswer = () => started.promise;
    await openWeixinPanel();
    await startLogin();
    expect(inDialog().getByText('正在生成二维码，首次可能需要几秒...')).toBeInTheDocument();
    expect(startButton()).toHaveTextContent('生成中...');
    expect(startButton()).toBeDisabled();

    fireEvent.click(inDialog().getByRole('button', { name: '关闭' }));
    await advance();
    expect(dialog()).toBeNull();
    expect(core.calls('cancel_weixin_qr_login')).toEqual([]);

    started.resolve({ qr_url: FIRST_LINK, session_key: 'sess-2', message: '请扫码' });
    await advance();
    expect(inDialog().getByText('sess-2')).toBeInTheDocument();
    expect(qrPath()).toBe(qrCodePath(FIRST_LINK)!.path);
    pollAnswers = [SUCCESS];
    await advance(1500);
    expect(core.calls('poll_weixin_qr_login')).toEqual([{ sessionKey: 'sess-2' }]);
    // The reopened dialog keeps the result in view until closed.
    expect(inDialog().getByText('微信扫码登录成功')).toBeInTheDocument();
  });

  it.each([
    { name: 'an error answer', answer: pending({ status: 'error', message: '二维码已过期' }) as Partial<WeixinQrLoginPoll> | string, shown: '二维码已过期' },
    { name: 'a failed poll', answer: '微信扫码会话不存在', shown: '轮询微信扫码状态失败' },
  ])('$name stops the polling and keeps the dialog with its QR', async ({ answer, shown }) => {
    pollAnswers = [answer];
    await openWeixinPanel();
    await startLogin();
    await advance(1500);

    expect(screen.getByRole('alert')).toHaveTextContent(shown);
    expect(qrPath()).toBe(qrCodePath(FIRST_LINK)!.path);
    await advance(10000);
    expect(polls()).toBe(1);
    expect(startButton()).toBeEnabled();
    expect(startButton()).toHaveTextContent('重新生成二维码');
  });

  it('submits the trimmed digits and hides the box until asked again', async () => {
    pollAnswers = [pending({ requires_verify_code: true })];
    await openWeixinPanel();
    await startLogin();
    await advance(1500);

    const submit = inDialog().getByRole('button', { name: '提交数字' });
    expect(submit).toBeDisabled();
    fireEvent.change(inDialog().getByLabelText('手机上显示的数字'), { target: { value: ' 123456 ' } });
    fireEvent.click(submit);
    await advance();

    expect(core.calls('submit_weixin_qr_verify_code')).toEqual([{ sessionKey: 'sess-1', verifyCode: '123456' }]);
    expect(inDialog().queryByLabelText('手机上显示的数字')).toBeNull();
    expect(screen.getByRole('status')).toHaveTextContent('验证码已提交，等待微信确认...');
  });

  it('a failed start closes the dialog and says why', async () => {
    startAnswer = () => {
      throw '未找到微信插件入口，请先安装并启用 openclaw-weixin 插件';
    };
    await openWeixinPanel();
    await startLogin();

    expect(dialog()).toBeNull();
    expect(screen.getByRole('alert')).toHaveTextContent('生成微信二维码失败');
    await advance(10000);
    expect(polls()).toBe(0);
    expect(startButton()).toHaveTextContent('开始扫码登录');
  });
});
