import { describe, expect, it } from 'vitest';

import type { ChannelConfig } from '../../../types/channels';
import {
  addAccount,
  buildChannelConfig,
  convertField,
  deleteAccount,
  deriveEditor,
  hasUnsavedEdits,
  isChannelConfigured,
  pageAccountId,
  saveRefusal,
  summarizeError,
  toFormText,
  type AccountCard,
} from '../channelForm';
import { CHANNEL_SCHEMAS, type ChannelField } from '../schema';

const record = (id: string, config: Record<string, unknown> = {}, enabled = false): ChannelConfig => ({
  id,
  channel_type: id,
  enabled,
  config,
});

const field = (type: ChannelField['type'], extra: Partial<ChannelField> = {}): ChannelField => ({
  key: 'k',
  type,
  label: '群聊规则',
  ...extra,
});

describe('form text and conversions', () => {
  it.each([
    ['array', ['a', 1, 'b'], 'a, 1, b'],
    ['object', { a: { b: true } }, '{\n  "a": {\n    "b": true\n  }\n}'],
    ['true', true, 'true'],
    ['false', false, 'false'],
    ['text', 'x', 'x'],
    ['number', 42, '42'],
    ['null', null, undefined],
  ])('%s as form text', (_name, value, want) => {
    expect(toFormText(value)).toBe(want);
  });

  it.each<[string, ChannelField, string, unknown]>([
    ['list at comma and line break', field('list'), ' a ,b\n c \n', ['a', 'b', 'c']],
    ['empty list', field('list'), ' , \n', null],
    ['select text', field('select', { defaultValue: 'pairing' }), 'open', 'open'],
    ['select default', field('select', { defaultValue: 'pairing' }), '  ', 'pairing'],
    ['select boolean', field('select', { defaultValue: 'true' }), 'false', false],
    ['select default boolean', field('select', { defaultValue: 'true' }), '', true],
    ['select without default', field('select'), '', null],
    ['json object', field('json'), ' {"a": {"b": 1}} ', { a: { b: 1 } }],
    ['json empty', field('json'), '  ', null],
    ['text trimmed', field('text'), '  v  ', 'v'],
    ['password empty', field('password'), '   ', null],
  ])('%s', (_name, f, text, want) => {
    expect(convertField(f, text)).toEqual(want);
  });

  it.each(['[1, 2]', 'not json', '"text"', 'null'])('json %s is refused with the label', (text) => {
    expect(() => convertField(field('json'), text)).toThrow('群聊规则 需要填写合法的 JSON 对象');
  });
});

describe('deriving the editor', () => {
  it('gives Telegram without config one synthesised default card', () => {
    const editor = deriveEditor(record('telegram'));
    expect(editor.accounts.map((card) => card.id)).toEqual(['default']);
    expect(editor.accounts[0].values).toMatchObject({ name: '默认账号', enabled: 'true', botToken: '', dmPolicy: 'pairing' });
    expect(editor.defaultAccount).toBe('default');
    expect(editor.selectedAccount).toBe('default');
  });

  it('names a synthesised card after a stored defaultAccount', () => {
    const editor = deriveEditor(record('discord', { defaultAccount: ' ops ', token: 't' }));
    expect(editor.accounts).toEqual([expect.objectContaining({ id: 'ops', values: expect.objectContaining({ name: 'ops', token: 't' }) })]);
    expect(editor.defaultAccount).toBe('ops');
  });

  it.each([
    ['WeChat without accounts', record('openclaw-weixin'), []],
    ['WeChat drops a placeholder default beside others', record('openclaw-weixin', { accounts: { default: { name: '默认账号' }, bot1: { name: 'A' } } }), ['bot1']],
    ['WeChat keeps a lone placeholder default', record('openclaw-weixin', { accounts: { default: {} } }), ['default']],
    ['single-account channel', record('qqbot', { appId: 'a' }), []],
    ['accounts in member order', record('slack', { accounts: { b: {}, a: {} } }), ['b', 'a']],
  ])('%s', (_name, rec, ids) => {
    expect(deriveEditor(rec).accounts.map((card) => card.id)).toEqual(ids);
  });

  it('reads stored members in text form over the defaults', () => {
    const editor = deriveEditor(record('feishu', { allowFrom: ['ou_1', 'ou_2'], requireMention: false, accounts: { main: { appId: 'cli_1' } } }));
    expect(editor.form).toMatchObject({ allowFrom: 'ou_1, ou_2', requireMention: 'false', dmPolicy: 'pairing' });
    expect(editor.form).not.toHaveProperty('accounts');
    expect(editor.accounts[0].values).toMatchObject({ appId: 'cli_1', connectionMode: 'websocket', domain: 'feishu' });
  });
});

describe('configured rule', () => {
  it.each([
    ['empty Telegram', record('telegram'), false],
    ['Telegram with a top-level token', record('telegram', { botToken: '123:abc' }, true), true],
    ['Telegram with a complete account', record('telegram', { accounts: { a: { botToken: 'x' } } }, true), true],
    ['Telegram enabled without a token', record('telegram', { dmPolicy: 'open' }, true), true],
    ['QQ Bot with both credentials', record('qqbot', { appId: 'a', clientSecret: 's' }, true), true],
    ['QQ Bot missing a secret', record('qqbot', { appId: 'a', clientSecret: '  ' }, true), false],
    ['DingTalk enabled', record('dingtalk', { clientId: 'c' }, true), true],
    ['DingTalk not enabled', record('dingtalk', {}, false), false],
    ['unknown type enabled', record('matrix', {}, true), true],
    ['Slack http account without a bot token', record('slack', { accounts: { a: { mode: 'http', signingSecret: 's' } } }, false), false],
    ['Slack http account with a bot token', record('slack', { accounts: { a: { mode: 'http', botToken: 'b' } } }, false), true],
  ])('%s', (_name, rec, want) => {
    expect(isChannelConfigured(rec)).toBe(want);
  });
});

describe('the list mark and the editor agree on a flat channel', () => {
  // Every multi-account channel but WeChat, its required account fields filled at the top level.
  const flat = Object.entries(CHANNEL_SCHEMAS)
    .filter(([type, schema]) => schema.accountFields.some((f) => f.required) && type !== 'openclaw-weixin')
    .map(([type, schema]) => {
      const config: Record<string, unknown> = {};
      for (const f of schema.accountFields) if (f.required) config[f.key] = `${f.key}-value`;
      return [type, config] as const;
    });

  it.each(flat)('%s with one flat account', (type, config) => {
    const rec = record(type, config, false);
    expect(deriveEditor(rec).accounts).toHaveLength(1);
    expect(isChannelConfigured(rec)).toBe(true);
  });

  it('has a channel to check', () => {
    expect(flat.length).toBeGreaterThan(3);
  });
});

describe('account ids and account cards', () => {
  it.each([
    ['Sales Team!', 'sales-team'],
    ['  Bot  01 ', 'bot-01'],
    ['a@b.c', 'abc'],
    ['客服', ''],
    ['under_score-ok', 'under_score-ok'],
  ])('%s gives %s', (typed, want) => {
    expect(pageAccountId(typed)).toBe(want);
  });

  const telegram = CHANNEL_SCHEMAS.telegram;
  const card = (id: string, values: Record<string, string> = {}): AccountCard => ({ id, values: { name: '', enabled: 'true', botToken: '', ...values } });

  it('refuses an empty id and a taken id', () => {
    expect(addAccount(telegram, [card('sales')], 'sales', '!!', '')).toEqual({ error: '请输入账号 ID' });
    expect(addAccount(telegram, [card('sales')], 'sales', ' Sales ', '')).toEqual({ error: '该账号 ID 已存在' });
  });

  it('adds the new card selected, beside the default card its policy defaults fill', () => {
    const result = addAccount(telegram, deriveEditor(record('telegram')).accounts, 'default', 'Sales Team!', ' 销售 ');
    if ('error' in result) throw new Error(result.error);
    expect(result.accounts.map((c) => c.id)).toEqual(['default', 'sales-team']);
    expect(result.accounts[1].values).toMatchObject({ name: '销售', enabled: 'true', dmPolicy: 'pairing', botToken: '' });
    expect(result.selectedAccount).toBe('sales-team');
    expect(result.defaultAccount).toBe('default');
  });

  it('makes the new card default when no card is', () => {
    const result = addAccount(telegram, [], '', 'ops', '');
    if ('error' in result) throw new Error(result.error);
    expect(result.defaultAccount).toBe('ops');
  });

  it('keeps a filled default card and the default account', () => {
    const result = addAccount(telegram, [card('default', { botToken: 't' })], 'default', 'ops', '');
    if ('error' in result) throw new Error(result.error);
    expect(result.accounts.map((c) => c.id)).toEqual(['default', 'ops']);
    expect(result.defaultAccount).toBe('default');
    expect(result.accounts[1].values.name).toBe('');
  });

  it.each([
    ['last Telegram card becomes a fresh default', 'telegram', ['a'], 'a', 'a', 'a', ['default'], 'default', 'default'],
    ['last WeChat card leaves none', 'openclaw-weixin', ['a'], 'a', 'a', 'a', [], '', ''],
    ['selection and default move to the first card', 'telegram', ['a', 'b', 'c'], 'b', 'b', 'b', ['a', 'c'], 'a', 'a'],
    ['selection and default stay', 'telegram', ['a', 'b', 'c'], 'c', 'a', 'b', ['a', 'c'], 'c', 'a'],
    ['only default left becomes default', 'telegram', ['default', 'x'], 'x', 'x', 'x', ['default'], 'default', 'default'],
  ])('%s', (_name, type, ids, selected, def, removed, wantIds, wantSelected, wantDefault) => {
    const result = deleteAccount(CHANNEL_SCHEMAS[type], type, ids.map((id) => card(id)), selected, def, removed);
    expect(result.accounts.map((c) => c.id)).toEqual(wantIds);
    expect(result.selectedAccount).toBe(wantSelected);
    expect(result.defaultAccount).toBe(wantDefault);
  });

  it('gives the fresh default card its name', () => {
    const result = deleteAccount(telegram, 'telegram', [card('a')], 'a', 'a', 'a');
    expect(result.accounts[0].values).toMatchObject({ name: '默认账号', enabled: 'true', botToken: '' });
  });
});

describe('building the saved config', () => {
  const build = (rec: ChannelConfig, edit?: (e: ReturnType<typeof deriveEditor>) => void) => {
    const editor = deriveEditor(rec);
    edit?.(editor);
    return buildChannelConfig(CHANNEL_SCHEMAS[rec.channel_type], editor.form, editor.accounts, editor.defaultAccount);
  };

  it('moves a top-level Telegram token into the default account', () => {
    expect(build(record('telegram', { botToken: '123:abc' }, true))).toEqual({
      dmPolicy: null,
      allowFrom: null,
      groupPolicy: null,
      groupAllowFrom: null,
      groups: null,
      defaultTo: null,
      proxy: null,
      botToken: null,
      accounts: {
        default: { name: '默认账号', enabled: true, botToken: '123:abc', dmPolicy: 'pairing', groupPolicy: 'allowlist' },
      },
      defaultAccount: 'default',
    });
  });

  it.each([
    ['http', { signingSecret: 's' }, ['signingSecret'], ['appToken']],
    ['socket', { appToken: 'a' }, ['appToken'], ['signingSecret']],
    ['', { appToken: 'a' }, ['appToken'], ['signingSecret']],
  ])('Slack mode %s keeps only its own secret', (mode, _unused, kept, dropped) => {
    const config = build(record('slack'), (editor) => {
      Object.assign(editor.accounts[0].values, { mode, botToken: 'xoxb-1', appToken: 'a', signingSecret: 's' });
    });
    const account = (config.accounts as Record<string, Record<string, unknown>>).default;
    for (const key of kept) expect(account).toHaveProperty(key);
    for (const key of dropped) expect(account).not.toHaveProperty(key);
  });

  it('sends null accounts for WeChat without cards', () => {
    const config = build(record('openclaw-weixin', { accounts: { b1: { name: 'A' } } }), (editor) => {
      editor.accounts = [];
    });
    expect(config.accounts).toBeNull();
    expect(config.defaultAccount).toBeNull();
  });

  it('writes defaultAccount only when it names a card', () => {
    const named = build(record('discord', { accounts: { a: { token: 't' }, b: {} }, defaultAccount: 'b' }));
    expect(Object.keys(named.accounts as object)).toEqual(['a', 'b']);
    expect(named.defaultAccount).toBe('b');
    const stray = build(record('discord', { accounts: { a: { token: 't' }, b: {} } }), (editor) => {
      editor.defaultAccount = 'gone';
    });
    expect(stray.defaultAccount).toBe('a');
  });

  it('writes channel fields of single-account channels and nulls hidden ones', () => {
    const config = build(record('qqbot', { appId: 'a', clientSecret: 's', groupAllowFrom: ['x'] }), (editor) => {
      editor.form.groupAllowFrom = 'm1,\n m2 , m3';
    });
    expect(config).toMatchObject({ appId: 'a', clientSecret: 's', groupPolicy: 'allowlist', groupAllowFrom: ['m1', 'm2', 'm3'], groups: null });
    expect(config).not.toHaveProperty('accounts');
  });

  it('refuses a Feishu groups text that is not an object', () => {
    expect(() =>
      build(record('feishu'), (editor) => {
        editor.accounts[0].values.appId = 'cli';
        editor.accounts[0].values.groups = '[]';
      }),
    ).toThrow('群聊规则 需要填写合法的 JSON 对象');
  });
});

describe('save refusals', () => {
  it.each([
    ['account without its token', 'telegram', {}, [{ id: 'default', values: { botToken: 't' } }, { id: 'sales-team', values: { botToken: ' ' } }], '账号 sales-team 缺少 Bot Token'],
    ['hidden required field is not asked', 'slack', {}, [{ id: 'a', values: { botToken: 'x', mode: 'http' } }], null],
    ['single-account required field', 'qqbot', { appId: 'a', clientSecret: '' }, [], '请先填写 Client Secret'],
    ['all filled', 'qqbot', { appId: 'a', clientSecret: 's' }, [], null],
  ])('%s', (_name, type, form, accounts, want) => {
    expect(saveRefusal(CHANNEL_SCHEMAS[type], form, accounts)).toBe(want);
  });
});

describe('unsaved edits', () => {
  it('sees form, card and default changes but not a fresh editor', () => {
    const rec = record('telegram', { accounts: { a: { botToken: 't' }, b: { botToken: 'u' } }, defaultAccount: 'a' });
    const fresh = deriveEditor(rec);
    expect(hasUnsavedEdits(rec, fresh)).toBe(false);
    expect(hasUnsavedEdits(rec, { ...fresh, form: { ...fresh.form, proxy: 'http://p' } })).toBe(true);
    expect(hasUnsavedEdits(rec, { ...fresh, defaultAccount: 'b' })).toBe(true);
    expect(hasUnsavedEdits(rec, { ...fresh, accounts: fresh.accounts.slice(1) })).toBe(true);
    const edited = fresh.accounts.map((c, i) => (i === 0 ? { ...c, values: { ...c.values, botToken: 'x' } } : c));
    expect(hasUnsavedEdits(rec, { ...fresh, accounts: edited })).toBe(true);
  });
});

describe('error summary', () => {
  it.each<[string, string | null, string | null]>([
    ['nothing', null, null],
    ['empty', '', null],
    ['HTTP status', 'AxiosError: Request failed with status code 401\n at x', '接口请求失败：HTTP 401'],
    ['token', 'Error: failed to obtain token', '获取渠道访问令牌失败，请检查当前账号的 App ID / App Secret 是否正确。'],
    ['gateway unreachable', 'Gateway not reachable at ws://127.0.0.1', '服务已启动但网关探测超时，暂时无法完成连接测试。'],
    ['gateway timeout', 'probe: gateway timeout', '服务已启动但网关探测超时，暂时无法完成连接测试。'],
    [
      'noise lines dropped',
      'real cause here\nConfig warnings:\n- plugins.entries.x: bad\n│ box\n├ a\n╰ b\n╭ c\n(/Users/me/x)\n(/home/me/x)\nglobal plugin will be overridden by bundled plugin foo\nx duplicate plugin id detected y\n  ',
      'real cause here',
    ],
    ['only noise', 'Config warnings:\n(/home/u/.openclaw)', null],
    ['last line wins', 'first\n second ', 'second'],
  ])('%s', (_name, text, want) => {
    expect(summarizeError(text)).toBe(want);
  });
});
