import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { ChannelConfig } from '../../../types/channels';
import { ChannelsPage } from '../ChannelsPage';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

// The core's listing order.
const IDS = ['telegram', 'discord', 'slack', 'feishu', 'whatsapp', 'imessage', 'openclaw-weixin', 'dingtalk', 'qqbot'];

let core: FakeCore;
let stored: Record<string, Record<string, unknown>>;

function listing(): ChannelConfig[] {
  return IDS.map((id) => ({
    id,
    channel_type: id,
    enabled: Object.keys(stored[id] ?? {}).length > 0,
    config: structuredClone(stored[id] ?? {}),
  }));
}

beforeEach(() => {
  core = installFakeCore();
  stored = {};
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  core.command('get_channels_config', () => listing());
  core.command('save_channel_config', (args) => {
    const channel = args.channel as ChannelConfig;
    const next: Record<string, unknown> = { ...(stored[channel.id] ?? {}) };
    for (const [key, value] of Object.entries(channel.config)) {
      if (value === null) delete next[key];
      else next[key] = value;
    }
    stored[channel.id] = next;
    return `${channel.id} saved`;
  });
  core.command('clear_channel_config', (args) => {
    delete stored[args.channelId as string];
    return 'cleared';
  });
  for (const kind of ['feishu', 'qqbot', 'weixin', 'dingtalk']) {
    core.command(`check_${kind}_plugin`, () => ({ installed: false, version: null, plugin_name: null }));
  }
});

async function renderPage() {
  const registerBeforeLeave = vi.fn();
  render(<ChannelsPage registerBeforeLeave={registerBeforeLeave} />);
  await screen.findByRole('heading', { level: 2 });
  return { registerBeforeLeave };
}

const tokenInput = () => screen.getByLabelText(/^Bot Token/, { selector: 'input' }) as HTMLInputElement;
const list = () => within(screen.getByRole('complementary', { name: '渠道列表' }));
const channelButton = (name: string) => list().getByRole('button', { name: new RegExp(`^${name}`) });

async function openTelegram() {
  fireEvent.click(channelButton('Telegram'));
  await screen.findByRole('heading', { level: 2, name: 'Telegram' });
}

describe('ChannelsPage', () => {
  it('lists nothing configured, opens Feishu first and gives Telegram a default card', async () => {
    const { registerBeforeLeave } = await renderPage();
    expect(registerBeforeLeave).toHaveBeenCalledWith(null);
    const buttons = list().getAllByRole('button');
    expect(buttons.map((b) => b.getAttribute('data-channel-id'))).toEqual([
      'feishu',
      'openclaw-weixin',
      'telegram',
      'whatsapp',
      'qqbot',
      'slack',
      'discord',
      'imessage',
      'dingtalk',
    ]);
    for (const button of buttons) expect(button).toHaveTextContent('未配置');
    expect(screen.getByRole('heading', { level: 2 })).toHaveTextContent('飞书 / Lark');
    expect(screen.getByRole('region', { name: '插件状态' })).toBeInTheDocument();
    await waitFor(() => expect(core.calls('check_feishu_plugin')).toHaveLength(1));

    await openTelegram();
    const chip = screen.getByRole('button', { name: /账号 ID: default/ });
    expect(chip).toHaveTextContent('默认账号');
    expect(chip).toHaveTextContent('默认');
    expect(screen.queryByRole('region', { name: '插件状态' })).not.toBeInTheDocument();
    expect(screen.getByText('Telegram 群聊必看')).toBeInTheDocument();
  });

  it('saves Telegram, lists again and reports success; the token stays masked', async () => {
    await renderPage();
    await openTelegram();
    const token = tokenInput();
    expect(token.type).toBe('password');
    fireEvent.change(token, { target: { value: '123:secret' } });
    fireEvent.click(screen.getByRole('button', { name: '显示 Bot Token' }));
    expect(token.type).toBe('text');
    fireEvent.click(screen.getByRole('button', { name: '隐藏 Bot Token' }));
    expect(token.type).toBe('password');

    const listings = core.calls('get_channels_config').length;
    fireEvent.click(screen.getByRole('button', { name: '保存通道配置' }));
    expect(await screen.findByText('Telegram 配置已保存')).toBeInTheDocument();
    expect(core.calls('get_channels_config').length).toBe(listings + 1);
    const sent = core.calls('save_channel_config')[0].channel as ChannelConfig;
    expect(sent).toMatchObject({ id: 'telegram', channel_type: 'telegram' });
    expect(sent.config).toMatchObject({
      botToken: null,
      dmPolicy: null,
      accounts: { default: { name: '默认账号', enabled: true, botToken: '123:secret', dmPolicy: 'pairing', groupPolicy: 'allowlist' } },
      defaultAccount: 'default',
    });
    expect(channelButton('Telegram')).toHaveTextContent('已配置');
    expect(console.error).not.toHaveBeenCalledWith(expect.anything(), expect.stringContaining('123:secret'));
  });

  it.each<[string, Record<string, unknown>, (() => void) | null, string]>([
    ['a core failure', {}, () => core.command('save_channel_config', () => {
      throw 'Config write rejected: size-drop';
    }), 'Config write rejected: size-drop'],
    ['a stored groups value that is not an object', { groups: ['oops'] }, null, '群规则 需要填写合法的 JSON 对象'],
  ])('shows 保存失败 for %s', async (_name, extra, arrange, detail) => {
    stored.qqbot = { appId: 'a', clientSecret: 's', ...extra };
    await renderPage();
    fireEvent.click(channelButton('QQ Bot'));
    await screen.findByRole('heading', { level: 2, name: 'QQ Bot' });
    arrange?.();
    fireEvent.click(screen.getByRole('button', { name: '保存通道配置' }));
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent('保存失败');
    expect(alert).toHaveTextContent(detail);
    expect(console.error).toHaveBeenCalledWith('保存渠道配置失败:', expect.stringContaining(detail));
  });

  it('refuses a save that misses a required value and names it', async () => {
    await renderPage();
    fireEvent.click(channelButton('QQ Bot'));
    await screen.findByRole('heading', { level: 2, name: 'QQ Bot' });
    fireEvent.change(screen.getByLabelText(/App ID/), { target: { value: 'app' } });
    fireEvent.click(screen.getByRole('button', { name: '保存通道配置' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('请先填写 Client Secret');
    expect(core.calls('save_channel_config')).toHaveLength(0);
  });

  it('adds, refuses a taken id, sets default and deletes accounts', async () => {
    await renderPage();
    await openTelegram();
    fireEvent.click(screen.getByRole('button', { name: '新增账号' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText(/账号 ID/), { target: { value: '!!' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '添加' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('请输入账号 ID');
    fireEvent.change(within(dialog).getByLabelText(/账号 ID/), { target: { value: 'Sales Team!' } });
    expect(within(dialog).queryByRole('alert')).not.toBeInTheDocument();
    fireEvent.change(within(dialog).getByLabelText('显示名称'), { target: { value: ' 销售 ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '添加' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).not.toBeInTheDocument());

    const sales = screen.getByRole('button', { name: /账号 ID: sales-team/ });
    expect(sales).toHaveTextContent('销售');
    expect(sales).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByText('选中账号：sales-team')).toBeInTheDocument();
    expect(screen.getByText('模式: 多账号')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: '新增账号' }));
    const again = await screen.findByRole('dialog');
    fireEvent.change(within(again).getByLabelText(/账号 ID/), { target: { value: 'SALES team' } });
    fireEvent.click(within(again).getByRole('button', { name: '添加' }));
    expect(within(again).getByRole('alert')).toHaveTextContent('该账号 ID 已存在');
    fireEvent.click(within(again).getByRole('button', { name: '取消' }));

    // Saving refuses the account without a token.
    fireEvent.change(tokenInput(), { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: '保存通道配置' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('账号 default 缺少 Bot Token');

    fireEvent.click(screen.getByRole('button', { name: '设为默认' }));
    expect(screen.getByRole('button', { name: /账号 ID: sales-team/ })).toHaveTextContent('默认');
    fireEvent.click(screen.getByRole('button', { name: '删除账号' }));
    expect(screen.queryByRole('button', { name: /账号 ID: sales-team/ })).not.toBeInTheDocument();
    const left = screen.getByRole('button', { name: /账号 ID: default/ });
    expect(left).toHaveAttribute('aria-pressed', 'true');
    expect(left).toHaveTextContent('默认');
    // The only "default" account cannot be deleted.
    expect(screen.queryByRole('button', { name: '删除账号' })).not.toBeInTheDocument();
  });

  it('forgets shown passwords on re-selection', async () => {
    stored.telegram = { accounts: { default: { botToken: 'tok' } } };
    await renderPage();
    await openTelegram();
    fireEvent.click(screen.getByRole('button', { name: '显示 Bot Token' }));
    expect(tokenInput().type).toBe('text');
    fireEvent.click(channelButton('Discord'));
    await screen.findByRole('heading', { level: 2, name: 'Discord' });
    await openTelegram();
    expect(tokenInput().type).toBe('password');
  });

  it('clears after confirmation and shows a listing failure', async () => {
    stored.telegram = { accounts: { default: { botToken: 'tok' } }, defaultAccount: 'default' };
    await renderPage();
    await openTelegram();
    fireEvent.click(screen.getByRole('button', { name: '清空配置' }));
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect(core.calls('clear_channel_config')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: '清空配置' }));
    fireEvent.click(screen.getByRole('button', { name: '确认清空' }));
    expect(await screen.findByText('Telegram 配置已清空')).toBeInTheDocument();
    expect(core.calls('clear_channel_config')).toEqual([{ channelId: 'telegram' }]);
    expect(channelButton('Telegram')).toHaveTextContent('未配置');
  });

  it('shows an empty editor with the failure when the listing fails', async () => {
    core.command('get_channels_config', () => {
      throw '解析配置文件失败: bad';
    });
    render(<ChannelsPage registerBeforeLeave={vi.fn()} />);
    expect(await screen.findByText('请选择左侧渠道进行配置')).toBeInTheDocument();
  });

  it('edits a structured rule editor into the saved config', async () => {
    stored.slack = { accounts: { default: { botToken: 'xoxb-1' } } };
    await renderPage();
    fireEvent.click(channelButton('Slack'));
    await screen.findByRole('heading', { level: 2, name: 'Slack' });
    fireEvent.click(screen.getByRole('button', { name: '新增频道' }));
    const key = screen.getByRole('textbox', { name: '频道 ID' });
    fireEvent.focus(key);
    fireEvent.change(key, { target: { value: ' C42 ' } });
    fireEvent.blur(key);
    fireEvent.change(screen.getByRole('combobox', { name: '允许机器人消息' }), { target: { value: 'true' } });
    fireEvent.click(screen.getByRole('button', { name: '保存通道配置' }));
    await screen.findByText('Slack 配置已保存');
    const sent = core.calls('save_channel_config')[0].channel as ChannelConfig;
    expect((sent.config.accounts as Record<string, Record<string, unknown>>).default.channels).toEqual({ C42: { allowBots: true } });
  });
  it('shows the Feishu QR card only for Feishu, with a new account preset beside the page\'s cards', async () => {
    stored.feishu = { accounts: { default: { appId: 'cli_1', name: '主号' }, 'Account 2': { appId: 'cli_2' } } };
    core.command('start_feishu_qr_login', () => ({
      qr_url: 'https://accounts.example/verify?user_code=U&from=oc_onboard&tp=ob_cli_app',
      user_code: 'U',
      device_code: 'D',
      interval: 5,
      expire_in: 600,
      domain: 'feishu',
    }));
    await renderPage();
    const card = screen.getByRole('region', { name: '扫码登录' });
    fireEvent.click(within(card).getByRole('button', { name: '开始扫码登录' }));
    const dialog = await screen.findByRole('dialog', { name: '飞书扫码登录' });
    expect(within(dialog).getByPlaceholderText('例如 main、sales、support')).toHaveValue('account-3');
    expect(within(dialog).getAllByRole('option').map((option) => option.textContent)).toEqual([
      '覆盖已有账号: 主号 (default)',
      '覆盖已有账号: Account 2 (Account 2)',
      '创建新账号',
    ]);
    fireEvent.click(within(dialog).getByRole('button', { name: '关闭' }));
    await openTelegram();
    expect(screen.queryByRole('region', { name: '扫码登录' })).not.toBeInTheDocument();
  });
});
