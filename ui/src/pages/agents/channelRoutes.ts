// Which routes an agent can have per channel, from the channel records, and how a route reads.
import type { AgentBinding, AgentConfig } from '../../types/agents';

export const WEIXIN = 'openclaw-weixin';
export const ALL_ACCOUNTS = '*';

export interface RoutingChannel {
  id: string;
  label: string;
  hasAccounts: boolean;
  /** For a record without an `accounts` map: one of these set means the channel is configured. */
  configuredKeys: readonly string[];
}

export const ROUTING_CHANNELS: readonly RoutingChannel[] = [
  {
    id: 'feishu',
    label: '飞书 / Lark',
    hasAccounts: true,
    configuredKeys: ['appId', 'appSecret', 'connectionMode', 'verificationToken', 'encryptKey', 'webhookPath'],
  },
  { id: WEIXIN, label: '微信', hasAccounts: true, configuredKeys: ['allowFrom', 'defaultTo'] },
  { id: 'telegram', label: 'Telegram', hasAccounts: true, configuredKeys: ['botToken'] },
  { id: 'whatsapp', label: 'WhatsApp', hasAccounts: true, configuredKeys: ['authDir'] },
  { id: 'qqbot', label: 'QQ Bot', hasAccounts: false, configuredKeys: [] },
  { id: 'slack', label: 'Slack', hasAccounts: true, configuredKeys: ['botToken', 'appToken', 'signingSecret'] },
  { id: 'discord', label: 'Discord', hasAccounts: true, configuredKeys: ['token'] },
  {
    id: 'imessage',
    label: 'iMessage',
    hasAccounts: true,
    configuredKeys: ['cliPath', 'dbPath', 'remoteHost', 'service', 'region'],
  },
  { id: 'dingtalk', label: '钉钉', hasAccounts: false, configuredKeys: [] },
];

/** The part of a channel record the page reads. */
export interface ChannelRecord {
  id: string;
  config?: unknown;
}

export interface ChannelAccount {
  id: string;
  name: string;
}

export interface RouteEntry {
  label: string;
  /** null: the channel's default account. */
  account: string | null;
  description: string;
  /** Marked "默认". */
  isDefaultAlias: boolean;
}

export interface ChannelRoutes {
  channel: RoutingChannel;
  accounts: ChannelAccount[];
  defaultAccount: string | null;
  entries: RouteEntry[];
}

type JsonObject = Record<string, unknown>;

const objectOrNull = (value: unknown): JsonObject | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as JsonObject) : null;

const nonBlankText = (value: unknown): string | null =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : null;

function isSet(value: unknown): boolean {
  if (Array.isArray(value)) return value.length > 0;
  if (typeof value === 'boolean') return value;
  if (typeof value === 'string') return value.trim() !== '';
  if (typeof value === 'number') return Number.isFinite(value);
  return false;
}

function configOf(records: readonly ChannelRecord[], id: string): JsonObject {
  return objectOrNull(records.find((record) => record.id === id)?.config) ?? {};
}

/** The channel's accounts: its `accounts` map, else one default account when it is configured. */
export function channelAccounts(channel: RoutingChannel, config: JsonObject): ChannelAccount[] {
  const map = objectOrNull(config.accounts);
  if (map) {
    let keys = Object.keys(map);
    if (channel.id === WEIXIN && keys.length > 1) keys = keys.filter((key) => key !== 'default');
    return keys.map((key) => ({ id: key, name: nonBlankText(objectOrNull(map[key])?.name) ?? key }));
  }
  if (channel.hasAccounts && channel.configuredKeys.some((key) => isSet(config[key]))) {
    const id = nonBlankText(config.defaultAccount) ?? 'default';
    return [{ id, name: id === 'default' ? '默认账号' : id }];
  }
  return [];
}

/** The accounts and the choosable route entries of one channel. */
export function channelRoutes(channel: RoutingChannel, records: readonly ChannelRecord[]): ChannelRoutes {
  const config = configOf(records, channel.id);
  const accounts = channelAccounts(channel, config);
  const defaultText = typeof config.defaultAccount === 'string' ? config.defaultAccount : '';
  const defaultAccount = defaultText.trim() !== '' ? defaultText.trim() : null;
  const entries: RouteEntry[] = [];
  if (!channel.hasAccounts) {
    entries.push({ label: '启用绑定', account: null, description: '该渠道消息可以路由到当前代理', isDefaultAlias: false });
  } else if (accounts.length === 0) {
    entries.push(
      channel.id === WEIXIN
        ? { label: '未绑定账号', account: null, description: '请先到渠道页扫码新增微信账号', isDefaultAlias: true }
        : {
            label: '默认账号',
            account: null,
            description: '该渠道暂未登记具体账号，先按默认账号路由',
            isDefaultAlias: true,
          },
    );
  } else {
    if (channel.id !== WEIXIN && defaultText !== '') {
      entries.push({
        label: '默认账号',
        account: null,
        description: `当前默认账号 ID: ${defaultText}`,
        isDefaultAlias: true,
      });
    }
    if (accounts.length >= 2) {
      entries.push({
        label: '全部账号',
        account: ALL_ACCOUNTS,
        description: '该渠道下所有账号的兜底路由',
        isDefaultAlias: false,
      });
    }
    for (const account of accounts) {
      entries.push({
        label: account.name,
        account: account.id,
        description: `账号 ID: ${account.id}${account.id === defaultAccount ? ' · 当前默认账号' : ''}`,
        isDefaultAlias: false,
      });
    }
  }
  return { channel, accounts, defaultAccount, entries };
}

export function allChannelRoutes(records: readonly ChannelRecord[]): ChannelRoutes[] {
  return ROUTING_CHANNELS.map((channel) => channelRoutes(channel, records));
}

/** A blank account counts as none. */
const accountKey = (account: string | null | undefined): string | null =>
  account === null || account === undefined || account.trim() === '' ? null : account;

export function isEntryChosen(bindings: readonly AgentBinding[], channel: string, entry: RouteEntry): boolean {
  return bindings.some((b) => b.channel === channel && accountKey(b.accountId) === entry.account);
}

/** Removes the entry's routes when chosen, else appends one. */
export function toggleEntry(agent: AgentConfig, channel: string, entry: RouteEntry): AgentConfig {
  if (isEntryChosen(agent.bindings, channel, entry)) {
    return {
      ...agent,
      bindings: agent.bindings.filter((b) => !(b.channel === channel && accountKey(b.accountId) === entry.account)),
    };
  }
  return { ...agent, bindings: [...agent.bindings, { channel, accountId: entry.account }] };
}

/** A route as its chip reads: the channel's label, " · " and the account's. */
export function bindingLabel(binding: AgentBinding, routes: readonly ChannelRoutes[]): string {
  const found = routes.find((r) => r.channel.id === binding.channel);
  const channelLabel = found?.channel.label ?? binding.channel;
  const account = accountKey(binding.accountId);
  const entry = found?.entries.find((e) => e.account === account);
  let accountLabel: string;
  if (entry) accountLabel = entry.label;
  else if (account === ALL_ACCOUNTS) accountLabel = '全部账号';
  else if (binding.channel === WEIXIN) accountLabel = account ?? '已删除账号';
  else accountLabel = account ?? '默认账号';
  return `${channelLabel} · ${accountLabel}`;
}

/**
 * The agent without WeChat routes that name no account or an account none of the WeChat entries
 * offers; the same object when nothing goes.
 */
export function pruneWeixinBindings(agent: AgentConfig, routes: readonly ChannelRoutes[]): AgentConfig {
  const offered = new Set(
    (routes.find((r) => r.channel.id === WEIXIN)?.entries ?? [])
      .map((e) => e.account)
      .filter((account): account is string => account !== null),
  );
  const kept = agent.bindings.filter((b) => {
    if (b.channel !== WEIXIN) return true;
    const account = accountKey(b.accountId);
    return account !== null && offered.has(account);
  });
  return kept.length === agent.bindings.length ? agent : { ...agent, bindings: kept };
}
