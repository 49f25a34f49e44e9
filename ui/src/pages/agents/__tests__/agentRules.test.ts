import { describe, expect, it } from 'vitest';

import {
  createError,
  EMOJI_CHOICES,
  modelOptions,
  newAgentRecord,
  normalizeAgentId,
  sortAgents,
  toggleAllSubagents,
  toggleSubagent,
  toggleTool,
  withAgent,
} from '../agentForm';
import { applyListing, fileStatusWord, lockPathOf, newFileState } from '../bootstrapFiles';
import {
  allChannelRoutes,
  bindingLabel,
  channelRoutes,
  pruneWeixinBindings,
  ROUTING_CHANNELS,
  toggleEntry,
  type ChannelRecord,
} from '../channelRoutes';
import { agent } from './fixtures';

describe('agent ids and the create checks', () => {
  const ids: [string, string][] = [
    ['Code Reviewer', 'code-reviewer'],
    ['  coder  ', 'coder'],
    ['a_b.c', 'a-b-c'],
    ['研究员', '---'],
    ['x-1', 'x-1'],
  ];
  it.each(ids)('%j becomes %j', (input, want) => expect(normalizeAgentId(input)).toBe(want));

  const list = [agent('main', { isDefault: true }), agent('coder')];
  const cases: { name: string; id: string; agentName: string; want: string | null }[] = [
    { name: 'blank id', id: '   ', agentName: 'x', want: '请输入代理 ID' },
    { name: 'same id in capitals', id: 'MAIN', agentName: 'x', want: '该代理 ID 已存在' },
    { name: 'same id with blanks', id: ' coder ', agentName: 'x', want: '该代理 ID 已存在' },
    { name: 'blank name', id: 'new', agentName: '  ', want: '请输入代理名称' },
    { name: 'accepted', id: 'New One', agentName: 'N', want: null },
  ];
  for (const c of cases) {
    it(c.name, () => expect(createError({ id: c.id, name: c.agentName, emoji: '', theme: '' }, list)).toBe(c.want));
  }

  it('builds the new record with its workspace and mention pattern', () => {
    expect(newAgentRecord({ id: 'Code Reviewer', name: ' 审查官 ', emoji: EMOJI_CHOICES[1], theme: '  ' })).toEqual({
      ...agent('code-reviewer'),
      name: '审查官',
      emoji: '\u{1F468}\u200D\u{1F4BB}',
      workspace: '~/.openclaw/workspace-code-reviewer',
      mentionPatterns: ['@code-reviewer'],
    });
    expect(EMOJI_CHOICES).toHaveLength(16);
  });

  it('puts default agents first, keeping the order of the rest, and replaces by id', () => {
    const sorted = sortAgents([agent('a'), agent('main', { isDefault: true }), agent('b')]);
    expect(sorted.map((a) => a.id)).toEqual(['main', 'a', 'b']);
    expect(withAgent(sorted, agent('a', { name: 'A2' })).map((a) => a.name)).toEqual(['main', 'A2', 'b']);
    expect(withAgent(sorted, agent('c')).map((a) => a.id)).toEqual(['main', 'a', 'b', 'c']);
  });

  it('offers the available models and the current one once, sorted', () => {
    expect(modelOptions(['z/m', 'a/m'], 'k/m')).toEqual(['a/m', 'k/m', 'z/m']);
    expect(modelOptions(['z/m', 'a/m'], 'a/m')).toEqual(['a/m', 'z/m']);
    expect(modelOptions([], null)).toEqual([]);
  });
});

describe('tool and sub-agent toggles', () => {
  const cases: { name: string; allow: string[]; deny: string[]; list: 'toolsAllow' | 'toolsDeny'; id: string; want: [string[], string[]] }[] = [
    { name: 'allow a new tool', allow: [], deny: [], list: 'toolsAllow', id: 'exec', want: [['exec'], []] },
    { name: 'allow a denied tool', allow: ['read'], deny: ['exec', 'write'], list: 'toolsAllow', id: 'exec', want: [['read', 'exec'], ['write']] },
    { name: 'un-allow', allow: ['read', 'exec'], deny: [], list: 'toolsAllow', id: 'read', want: [['exec'], []] },
    { name: 'deny an allowed tool', allow: ['exec'], deny: [], list: 'toolsDeny', id: 'exec', want: [[], ['exec']] },
    { name: 'un-deny leaves allow alone', allow: ['read'], deny: ['exec'], list: 'toolsDeny', id: 'exec', want: [['read'], []] },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const out = toggleTool(agent('a', { toolsAllow: c.allow, toolsDeny: c.deny }), c.list, c.id);
      expect([out.toolsAllow, out.toolsDeny]).toEqual(c.want);
    });
  }

  const sub: { name: string; from: string[]; act: (a: ReturnType<typeof agent>) => ReturnType<typeof agent>; want: string[] }[] = [
    { name: 'all on', from: ['x'], act: toggleAllSubagents, want: ['*'] },
    { name: 'all off', from: ['*'], act: toggleAllSubagents, want: [] },
    { name: 'add one', from: ['x'], act: (a) => toggleSubagent(a, 'y'), want: ['x', 'y'] },
    { name: 'remove one', from: ['x', 'y'], act: (a) => toggleSubagent(a, 'x'), want: ['y'] },
    { name: 'one while all is chosen', from: ['*'], act: (a) => toggleSubagent(a, 'y'), want: ['y'] },
  ];
  for (const c of sub) {
    it(`sub-agents: ${c.name}`, () => expect(c.act(agent('a', { subagentAllow: c.from })).subagentAllow).toEqual(c.want));
  }
});

const feishu = ROUTING_CHANNELS.find((c) => c.id === 'feishu')!;
const weixin = ROUTING_CHANNELS.find((c) => c.id === 'openclaw-weixin')!;
const telegram = ROUTING_CHANNELS.find((c) => c.id === 'telegram')!;
const qqbot = ROUTING_CHANNELS.find((c) => c.id === 'qqbot')!;

describe('channel route entries', () => {
  const cases: { name: string; channel: typeof feishu; config: unknown; want: [string, string | null][] }[] = [
    {
      name: 'two accounts with a default',
      channel: feishu,
      config: { defaultAccount: 'a', accounts: { a: { name: ' 客服 ' }, b: {} } },
      want: [['默认账号', null], ['全部账号', '*'], ['客服', 'a'], ['b', 'b']],
    },
    { name: 'one account, no default', channel: feishu, config: { accounts: { a: { name: '  ' } } }, want: [['a', 'a']] },
    {
      name: 'configured without an account map',
      channel: telegram,
      config: { botToken: 'x' },
      want: [['默认账号', 'default']],
    },
    {
      name: 'configured, named default account',
      channel: telegram,
      config: { botToken: 'x', defaultAccount: ' ops ' },
      want: [['默认账号', null], ['ops', 'ops']],
    },
    { name: 'blank credential is not configured', channel: telegram, config: { botToken: '  ' }, want: [['默认账号', null]] },
    {
      name: 'WeChat drops "default" beside others and never offers the alias',
      channel: weixin,
      config: { defaultAccount: 'w1', accounts: { default: {}, w1: {} } },
      want: [['w1', 'w1']],
    },
    { name: 'WeChat without accounts', channel: weixin, config: {}, want: [['未绑定账号', null]] },
    { name: 'channel without accounts', channel: qqbot, config: { appId: 'x' }, want: [['启用绑定', null]] },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const routes = channelRoutes(c.channel, [{ id: c.channel.id, config: c.config }]);
      expect(routes.entries.map((e) => [e.label, e.account])).toEqual(c.want);
    });
  }

  it('describes the accounts and marks the default one', () => {
    const routes = channelRoutes(feishu, [{ id: 'feishu', config: { defaultAccount: 'a', accounts: { a: {}, b: {} } } }]);
    expect(routes.entries.map((e) => e.description)).toEqual([
      '当前默认账号 ID: a',
      '该渠道下所有账号的兜底路由',
      '账号 ID: a · 当前默认账号',
      '账号 ID: b',
    ]);
  });
});

describe('routes of the working copy', () => {
  const records: ChannelRecord[] = [
    { id: 'feishu', config: { defaultAccount: 'a', accounts: { a: { name: '客服' }, b: {} } } },
    { id: 'openclaw-weixin', config: { accounts: { w1: { name: '小号' } } } },
  ];
  const routes = allChannelRoutes(records);

  it('toggles an entry, a blank account counting as the default alias', () => {
    const alias = routes[0].entries[0];
    const start = agent('x', { bindings: [{ channel: 'feishu', accountId: ' ' }, { channel: 'slack', accountId: null }] });
    expect(toggleEntry(start, 'feishu', alias).bindings).toEqual([{ channel: 'slack', accountId: null }]);
    expect(toggleEntry(agent('x'), 'feishu', routes[0].entries[2]).bindings).toEqual([{ channel: 'feishu', accountId: 'a' }]);
  });

  const labels: { binding: { channel: string; accountId: string | null }; want: string }[] = [
    { binding: { channel: 'feishu', accountId: 'a' }, want: '飞书 / Lark · 客服' },
    { binding: { channel: 'feishu', accountId: null }, want: '飞书 / Lark · 默认账号' },
    { binding: { channel: 'telegram', accountId: '*' }, want: 'Telegram · 全部账号' },
    { binding: { channel: 'telegram', accountId: 'gone' }, want: 'Telegram · gone' },
    { binding: { channel: 'openclaw-weixin', accountId: null }, want: '微信 · 已删除账号' },
    { binding: { channel: 'matrix', accountId: null }, want: 'matrix · 默认账号' },
  ];
  it.each(labels)('labels $binding.channel/$binding.accountId', ({ binding, want }) =>
    expect(bindingLabel(binding, routes)).toBe(want),
  );

  it('drops WeChat routes to accounts no longer offered and keeps the rest', () => {
    const bindings = [
      { channel: 'openclaw-weixin', accountId: 'w1' },
      { channel: 'openclaw-weixin', accountId: 'gone' },
      { channel: 'openclaw-weixin', accountId: null },
      { channel: 'feishu', accountId: 'gone' },
    ];
    const start = agent('x', { bindings });
    expect(pruneWeixinBindings(start, routes).bindings).toEqual([bindings[0], bindings[3]]);
    const clean = agent('x', { bindings: [bindings[0], bindings[3]] });
    expect(pruneWeixinBindings(clean, routes)).toBe(clean);
  });
});

describe('bootstrap file states', () => {
  it('applies a listing over earlier states', () => {
    const earlier = { 'SOUL.md': { ...newFileState(), content: 'typed', loaded: true, loading: true } };
    const next = applyListing(earlier, [
      { name: 'AGENTS.md', exists: true, path: '/w/AGENTS.md' },
      { name: 'SOUL.md', exists: false, path: '/w/SOUL.md' },
    ]);
    expect(Object.keys(next)).toHaveLength(8);
    expect(next['AGENTS.md']).toMatchObject({ listed: true, exists: true, path: '/w/AGENTS.md', loaded: false });
    expect(next['SOUL.md']).toMatchObject({ listed: true, exists: false, content: 'typed', loaded: true, loading: false });
    expect(next['MEMORY.md']).toMatchObject({ listed: true, exists: false, path: '' });
  });

  it('checks the lock against the listed path, else the saved workspace', () => {
    expect(lockPathOf({ ...newFileState(), path: '/w/SOUL.md' }, '/other/', 'SOUL.md')).toBe('/w/SOUL.md');
    expect(lockPathOf(undefined, '/ws/', 'SOUL.md')).toBe('/ws/SOUL.md');
  });

  const words: { name: string; patch: Partial<ReturnType<typeof newFileState>>; want: string }[] = [
    { name: 'reading', patch: { loading: true, exists: true }, want: '读取中' },
    { name: 'saving', patch: { saving: true, exists: true }, want: '自动保存中' },
    { name: 'changed', patch: { exists: true, content: 'b', savedContent: 'a' }, want: '待保存' },
    { name: 'in sync', patch: { exists: true, content: 'a', savedContent: 'a' }, want: '已同步' },
    { name: 'missing', patch: {}, want: '未创建' },
  ];
  it.each(words)('status word: $name', ({ patch, want }) => expect(fileStatusWord({ ...newFileState(), ...patch })).toBe(want));
});
