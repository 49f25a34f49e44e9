import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { ChannelConfig } from '../../../types/channels';
import { ChannelsPage } from '../ChannelsPage';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

const IDS = ['telegram', 'discord', 'slack', 'feishu', 'whatsapp', 'imessage', 'openclaw-weixin', 'dingtalk', 'qqbot'];

let core: FakeCore;
let stored: Record<string, Record<string, unknown>>;

beforeEach(() => {
  core = installFakeCore();
  stored = {};
  vi.spyOn(console, 'error').mockImplementation(() => {});
  core.command('get_channels_config', () =>
    IDS.map((id): ChannelConfig => ({ id, channel_type: id, enabled: id in stored, config: structuredClone(stored[id] ?? {}) })),
  );
  for (const kind of ['feishu', 'qqbot', 'weixin', 'dingtalk']) {
    core.command(`check_${kind}_plugin`, () => ({ installed: true, version: '1.0.0', plugin_name: kind }));
  }
});

const list = () => within(screen.getByRole('complementary', { name: '渠道列表' }));

async function open(name: string) {
  render(<ChannelsPage registerBeforeLeave={vi.fn()} />);
  await screen.findByRole('heading', { level: 2 });
  fireEvent.click(list().getByRole('button', { name: new RegExp(`^${name}`) }));
  await screen.findByRole('heading', { level: 2, name });
}

describe('credential test', () => {
  it('tests the selected account, shows the verdict with its summary and refuses unsaved edits', async () => {
    stored.telegram = { accounts: { ops: { botToken: '1:a' } }, defaultAccount: 'ops' };
    core.command('test_channel', () => ({
      success: false,
      channel: 'telegram',
      message: 'telegram (账号: ops) 无法验证连接',
      error: '命令执行失败: Error: Request failed with status code 401',
    }));
    await open('Telegram');
    fireEvent.click(screen.getByRole('button', { name: '凭证测试' }));
    const card = await screen.findByRole('region', { name: '凭证测试结果' });
    expect(core.calls('test_channel')).toEqual([{ channelType: 'telegram', accountId: 'ops' }]);
    expect(card).toHaveTextContent('凭证测试失败');
    expect(card).toHaveTextContent('telegram (账号: ops) 无法验证连接');
    expect(card).toHaveTextContent('接口请求失败：HTTP 401');

    fireEvent.change(screen.getByLabelText(/^Bot Token/, { selector: 'input' }), { target: { value: '2:b' } });
    fireEvent.click(screen.getByRole('button', { name: '凭证测试' }));
    expect(await screen.findByText('请先保存当前修改后再进行凭证测试')).toBeInTheDocument();
    expect(core.calls('test_channel')).toHaveLength(1);

    // Another channel starts with no card.
    fireEvent.click(list().getByRole('button', { name: /^Slack/ }));
    await screen.findByRole('heading', { level: 2, name: 'Slack' });
    expect(screen.queryByRole('region', { name: '凭证测试结果' })).not.toBeInTheDocument();
  });

  it('keeps a running test across edits of the page and drops it on another channel', async () => {
    const pending: ((result: unknown) => void)[] = [];
    core.command('test_channel', () => new Promise((resolve) => pending.push(resolve)));
    await open('Telegram');
    fireEvent.click(screen.getByRole('button', { name: '凭证测试' }));
    await waitFor(() => expect(pending).toHaveLength(1));
    expect(screen.getByRole('button', { name: '凭证测试' })).toBeDisabled();
    fireEvent.change(screen.getByLabelText(/^Bot Token/, { selector: 'input' }), { target: { value: '2:b' } });
    pending[0]({ success: true, channel: 'telegram', message: 'telegram (账号: default) 凭证校验通过', error: null });
    expect(await screen.findByRole('region', { name: '凭证测试结果' })).toHaveTextContent('凭证测试成功');

    fireEvent.change(screen.getByLabelText(/^Bot Token/, { selector: 'input' }), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: '凭证测试' }));
    await waitFor(() => expect(pending).toHaveLength(2));
    fireEvent.click(list().getByRole('button', { name: /^Slack/ }));
    await screen.findByRole('heading', { level: 2, name: 'Slack' });
    pending[1]({ success: true, channel: 'telegram', message: 'late', error: null });
    await waitFor(() => expect(screen.getByRole('button', { name: '凭证测试' })).toBeEnabled());
    expect(screen.queryByRole('region', { name: '凭证测试结果' })).not.toBeInTheDocument();
  });

  it.each([
    ['a pass', () => ({ success: true, channel: 'qqbot', message: 'qqbot 凭证校验通过', error: null }), '凭证测试成功', 'qqbot 凭证校验通过'],
    ['a failed call', () => { throw '飞书 API 连接失败: refused'; }, '凭证测试失败', '凭证测试失败'],
  ])('shows %s; a channel without accounts sends no account', async (_name, body, title, message) => {
    core.command('test_channel', body);
    await open('QQ Bot');
    fireEvent.click(screen.getByRole('button', { name: '凭证测试' }));
    const card = await screen.findByRole('region', { name: '凭证测试结果' });
    expect(card).toHaveTextContent(title);
    expect(card).toHaveTextContent(message);
    expect(core.calls('test_channel')).toEqual([{ channelType: 'qqbot', accountId: null }]);
  });
});

describe('pairing card', () => {
  it('approves for the selected account, clears the code and reports in the banner', async () => {
    core.command('approve_channel_pairing', (args) =>
      args.pairingCode === 'GOOD'
        ? { success: true, channel: 'telegram', message: 'telegram (账号: default) 配对码已批准', error: 'Approved telegram sender 42.' }
        : { success: false, channel: 'telegram', message: 'telegram (账号: default) 配对码批准失败', error: 'No pending request' },
    );
    await open('Telegram');
    const card = screen.getByRole('region', { name: '配对码批准' });
    expect(card).toHaveTextContent('当前处于配对模式，可直接为上方选中的账号 default 批准配对码。');
    expect(card).toHaveTextContent('执行命令: openclaw pairing approve --channel telegram --account default <code>');
    const input = within(card).getByLabelText('配对码');
    const button = within(card).getByRole('button', { name: '批准配对码' });
    expect(button).toBeDisabled();

    fireEvent.change(input, { target: { value: ' BAD ' } });
    fireEvent.click(button);
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('telegram (账号: default) 配对码批准失败'));
    expect(input).toHaveValue(' BAD ');

    fireEvent.change(input, { target: { value: 'GOOD' } });
    fireEvent.click(button);
    expect(await screen.findByRole('status')).toHaveTextContent('telegram (账号: default) 配对码已批准');
    expect(input).toHaveValue('');
    expect(core.calls('approve_channel_pairing')).toEqual([
      { channelType: 'telegram', pairingCode: 'BAD', accountId: 'default' },
      { channelType: 'telegram', pairingCode: 'GOOD', accountId: 'default' },
    ]);
  });

  it('refuses unsaved edits, shows a failed call and hides without pairing mode', async () => {
    core.command('approve_channel_pairing', () => {
      throw 'bridge closed';
    });
    stored.dingtalk = { clientId: 'id', clientSecret: 's', dmPolicy: 'pairing' };
    await open('钉钉');
    const card = screen.getByRole('region', { name: '配对码批准' });
    expect(card).toHaveTextContent('当前渠道处于配对模式，输入配对码后可直接批准。');
    expect(card).toHaveTextContent('执行命令: openclaw pairing approve --channel dingtalk <code>');
    fireEvent.change(within(card).getByLabelText('配对码'), { target: { value: '123456' } });
    fireEvent.click(within(card).getByRole('button', { name: '批准配对码' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('配对码批准失败');
    expect(core.calls('approve_channel_pairing')).toEqual([{ channelType: 'dingtalk', pairingCode: '123456', accountId: null }]);

    fireEvent.change(screen.getByLabelText(/^私聊策略/), { target: { value: 'open' } });
    expect(screen.queryByRole('region', { name: '配对码批准' })).not.toBeInTheDocument();
    fireEvent.change(screen.getByLabelText(/^私聊策略/), { target: { value: 'pairing' } });
    fireEvent.change(screen.getByLabelText(/^Client ID/, { selector: 'input' }), { target: { value: 'id2' } });
    const again = screen.getByRole('region', { name: '配对码批准' });
    fireEvent.change(within(again).getByLabelText('配对码'), { target: { value: '7' } });
    fireEvent.click(within(again).getByRole('button', { name: '批准配对码' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('请先保存当前渠道配置，再执行配对码批准'));
    expect(core.calls('approve_channel_pairing')).toHaveLength(1);
  });
});

describe('wizard cards', () => {
  it('opens the QQ Bot wizard, refreshes its plugin and frees the buttons', async () => {
    core.command('start_channel_login', () => '已在新终端窗口中启动 QQ Bot 配置向导');
    await open('QQ Bot');
    await waitFor(() => expect(core.calls('check_qqbot_plugin')).toHaveLength(1));
    const card = screen.getByRole('region', { name: '配置向导' });
    fireEvent.click(within(card).getByRole('button', { name: '打开配置向导' }));
    expect(await screen.findByRole('status')).toHaveTextContent(
      '已启动 QQ Bot 配置向导，请在弹出的终端中按上游流程填写 AppID / AppSecret。',
    );
    await waitFor(() => expect(core.calls('check_qqbot_plugin')).toHaveLength(2));
    await waitFor(() => expect(within(card).getByRole('button', { name: '打开配置向导' })).toBeEnabled());
    expect(core.calls('start_channel_login')).toEqual([{ channelType: 'qqbot' }]);
  });

  it('reports a failed DingTalk launch with the failure text', async () => {
    core.command('start_channel_login', () => {
      throw '启动终端失败: x-terminal-emulator: No such file or directory (os error 2)';
    });
    await open('钉钉');
    const card = screen.getByRole('region', { name: '社区插件配置向导' });
    fireEvent.click(within(card).getByRole('button', { name: '打开配置向导' }));
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent('启动钉钉配置向导失败');
    expect(alert).toHaveTextContent('启动终端失败: x-terminal-emulator');
    expect(within(card).getByRole('button', { name: '打开配置向导' })).toBeEnabled();
  });

  it('follows the WhatsApp login with its poll until a test passes', async () => {
    core.command('start_channel_login', () => 'started');
    let answers = 0;
    core.command('test_channel', () => {
      answers += 1;
      if (answers === 1) stored.whatsapp = { dmPolicy: 'pairing' };
      return { success: true, channel: 'whatsapp', message: 'whatsapp 凭证校验通过', error: null };
    });
    await open('WhatsApp');
    const card = screen.getByRole('region', { name: '扫码登录' });
    fireEvent.click(within(card).getByRole('button', { name: '开始扫码登录' }));
    expect(await within(card).findByRole('button', { name: '等待扫码中...' })).toBeDisabled();
    expect(await screen.findByText('WhatsApp 登录成功，配置状态已刷新。', undefined, { timeout: 10_000 })).toBeInTheDocument();
    expect(core.calls('test_channel')).toEqual([{ channelType: 'whatsapp', accountId: null }]);
    expect(within(screen.getByRole('region', { name: '扫码登录' })).getByRole('button', { name: '开始扫码登录' })).toBeEnabled();
    expect(list().getByRole('button', { name: /^WhatsApp/ })).toHaveTextContent('已配置');
  }, 20_000);
});
