// The channel editor's logic without React: text forms of values, the editor derived from a
// record, the configured rule, account ids, config building, the unsaved-edits test and
// the error summary.
import type { ChannelConfig } from '../../types/channels';
import { CHANNEL_SCHEMAS, type ChannelField, type ChannelSchema } from './schema';

export type FormValues = Record<string, string>;

export interface AccountCard {
  id: string;
  values: FormValues;
}

export interface EditorState {
  form: FormValues;
  accounts: AccountCard[];
  selectedAccount: string;
  defaultAccount: string;
}

export const WEIXIN_CHANNEL = 'openclaw-weixin';
export const DEFAULT_ACCOUNT_ID = 'default';
export const DEFAULT_ACCOUNT_NAME = '默认账号';

type JsonObject = Record<string, unknown>;

export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A stored value as form text; undefined leaves the field at its default. */
export function toFormText(value: unknown): string | undefined {
  if (Array.isArray(value)) return value.map((item) => String(item)).join(', ');
  if (isJsonObject(value)) return JSON.stringify(value, null, 2);
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  return undefined;
}

export function defaultText(field: ChannelField): string {
  return field.defaultValue ?? '';
}

/** Splits list text at line breaks and commas, trimmed, without empty items. */
export function splitList(text: string): string[] {
  return text
    .split(/[\r\n,]/)
    .map((item) => item.trim())
    .filter((item) => item !== '');
}

/** Form text → the value a save writes; throws on a json field that is not a JSON object. */
export function convertField(field: ChannelField, text: string | undefined): unknown {
  const trimmed = (text ?? '').trim();
  switch (field.type) {
    case 'list': {
      const items = splitList(trimmed);
      return items.length > 0 ? items : null;
    }
    case 'select': {
      const chosen = trimmed || field.defaultValue || '';
      if (!chosen) return null;
      if (chosen === 'true') return true;
      if (chosen === 'false') return false;
      return chosen;
    }
    case 'json': {
      if (!trimmed) return null;
      let parsed: unknown;
      try {
        parsed = JSON.parse(trimmed);
      } catch {
        parsed = undefined;
      }
      if (!isJsonObject(parsed)) throw new Error(`${field.label} 需要填写合法的 JSON 对象`);
      return parsed;
    }
    default:
      return trimmed ? trimmed : null;
  }
}

/** Whether a conditional field shows for the values of its own account or form. */
export function isFieldVisible(field: ChannelField, values: FormValues): boolean {
  const condition = field.showWhen;
  if (!condition) return true;
  const current = (values[condition.key] ?? '').trim() || condition.fallback;
  return current === condition.equals;
}

export function isMultiAccount(schema: ChannelSchema): boolean {
  return schema.accountFields.length > 0;
}

/** The fields of an account card: account fields, then channel fields not already named. */
export function cardFields(schema: ChannelSchema): ChannelField[] {
  if (!isMultiAccount(schema)) return [];
  const keys = new Set(schema.accountFields.map((field) => field.key));
  return [...schema.accountFields, ...schema.channelFields.filter((field) => !keys.has(field.key))];
}

function isBlank(text: string | undefined): boolean {
  return (text ?? '').trim() === '';
}

/** Some visible card field other than `name` and `enabled` gives a value. */
export function isMeaningfulAccount(schema: ChannelSchema, values: FormValues): boolean {
  return cardFields(schema).some((field) => {
    if (field.key === 'name' || field.key === 'enabled' || !isFieldVisible(field, values)) return false;
    try {
      return convertField(field, values[field.key]) !== null;
    } catch {
      return true;
    }
  });
}

/** At least one required account field shows, and every one that shows is filled. */
export function isCompleteAccount(schema: ChannelSchema, values: FormValues): boolean {
  const required = schema.accountFields.filter((field) => field.required && isFieldVisible(field, values));
  return required.length > 0 && required.every((field) => !isBlank(values[field.key]));
}

/** A stored "default" account holding nothing but placeholder members. */
export function isPlaceholderDefaultAccount(id: string, account: unknown): boolean {
  if (id !== DEFAULT_ACCOUNT_ID) return false;
  if (!isJsonObject(account)) return true;
  return Object.entries(account).every(([key, value]) => {
    const text = typeof value === 'string' ? value.trim() : null;
    if (key === 'dmPolicy') return text === null || text === '' || text.toLowerCase() === 'pairing';
    if (key === 'name') return text === null || text === '' || text === DEFAULT_ACCOUNT_NAME;
    if (key === 'enabled') return value !== false;
    return false;
  });
}

function withDefaults(fields: ChannelField[]): FormValues {
  const values: FormValues = {};
  for (const field of fields) values[field.key] = defaultText(field);
  return values;
}

/** A fresh card with the card fields' defaults. */
export function freshCard(schema: ChannelSchema, id: string, name?: string): AccountCard {
  const values = withDefaults(cardFields(schema));
  if (name !== undefined) values.name = name;
  return { id, values };
}

/** The editor a record gives: channel form, account cards, default and selected account. */
export function deriveEditor(record: ChannelConfig): EditorState {
  const schema = CHANNEL_SCHEMAS[record.channel_type];
  if (!schema) return { form: {}, accounts: [], selectedAccount: '', defaultAccount: '' };
  const config = isJsonObject(record.config) ? record.config : {};

  const form = withDefaults(schema.channelFields);
  for (const [key, value] of Object.entries(config)) {
    if (key === 'accounts' || key === 'defaultAccount') continue;
    const text = toFormText(value);
    if (text !== undefined) form[key] = text;
  }

  const fields = cardFields(schema);
  const accounts: AccountCard[] = [];
  const storedDefault = typeof config.defaultAccount === 'string' ? config.defaultAccount.trim() : '';
  if (isJsonObject(config.accounts)) {
    let entries = Object.entries(config.accounts);
    if (record.channel_type === WEIXIN_CHANNEL && entries.length > 1) {
      const kept = entries.filter(([id, account]) => !isPlaceholderDefaultAccount(id, account));
      if (kept.length > 0) entries = kept;
    }
    for (const [id, account] of entries) {
      const values = withDefaults(fields);
      if (isJsonObject(account)) {
        for (const [key, value] of Object.entries(account)) {
          const text = toFormText(value);
          if (text !== undefined) values[key] = text;
        }
      }
      accounts.push({ id, values });
    }
  } else if (isMultiAccount(schema) && record.channel_type !== WEIXIN_CHANNEL) {
    const id = storedDefault || DEFAULT_ACCOUNT_ID;
    const values = withDefaults(fields);
    for (const field of fields) {
      if (field.key === 'name' || field.key === 'enabled') continue;
      const text = toFormText(config[field.key]);
      if (text !== undefined) values[field.key] = text;
    }
    values.name = id === DEFAULT_ACCOUNT_ID ? DEFAULT_ACCOUNT_NAME : id;
    accounts.push({ id, values });
  }

  const defaultAccount = storedDefault || accounts[0]?.id || '';
  return { form, accounts, defaultAccount, selectedAccount: defaultAccount || accounts[0]?.id || '' };
}

function isPresent(value: unknown): boolean {
  if (value === null || value === undefined) return false;
  if (typeof value === 'string') return value.trim() !== '';
  if (Array.isArray(value)) return value.length > 0;
  return true;
}

/** Whether the channel list shows "已配置" for a record. */
export function isChannelConfigured(record: ChannelConfig): boolean {
  const schema = CHANNEL_SCHEMAS[record.channel_type];
  if (!schema) return record.enabled;
  const { accounts } = deriveEditor(record);
  if (accounts.some((card) => isCompleteAccount(schema, card.values))) return true;
  const required = schema.channelFields.filter((field) => field.required);
  if (required.length > 0) {
    const config = isJsonObject(record.config) ? record.config : {};
    return required.every((field) => isPresent(config[field.key]));
  }
  return record.enabled;
}

/** The page's account id: lower case, white space runs as "-", only a-z 0-9 _ - kept. */
export function pageAccountId(text: string): string {
  return text
    .trim()
    .toLowerCase()
    .replace(/\s+/g, '-')
    .replace(/[^a-z0-9_-]/g, '');
}

/** The refusal a save starts with, or null when every required field is filled. */
export function saveRefusal(schema: ChannelSchema, form: FormValues, accounts: AccountCard[]): string | null {
  if (isMultiAccount(schema) && accounts.length > 0) {
    for (const card of accounts) {
      for (const field of schema.accountFields) {
        if (field.required && isFieldVisible(field, card.values) && isBlank(card.values[field.key])) {
          return `账号 ${card.id} 缺少 ${field.label}`;
        }
      }
    }
    return null;
  }
  for (const field of schema.channelFields) {
    if (field.required && isFieldVisible(field, form) && isBlank(form[field.key])) return `请先填写 ${field.label}`;
  }
  return null;
}

/** The `config` a save sends; throws on a json field that is not a JSON object. */
export function buildChannelConfig(
  schema: ChannelSchema,
  form: FormValues,
  accounts: AccountCard[],
  defaultAccount: string,
): JsonObject {
  const config: JsonObject = {};
  for (const field of schema.channelFields) {
    config[field.key] = isFieldVisible(field, form) ? convertField(field, form[field.key] ?? defaultText(field)) : null;
  }
  const fields = cardFields(schema);
  if (fields.length === 0) return config;
  for (const field of fields) {
    if (field.key !== 'name' && field.key !== 'enabled') config[field.key] = null;
  }
  const collected = accounts.filter((card) => isMeaningfulAccount(schema, card.values));
  if (collected.length === 0) {
    config.accounts = null;
    config.defaultAccount = null;
    return config;
  }
  const built: JsonObject = {};
  for (const card of collected) {
    const account: JsonObject = {};
    for (const field of fields) {
      if (!isFieldVisible(field, card.values)) continue;
      const value = convertField(field, card.values[field.key] ?? defaultText(field));
      if (value !== null) account[field.key] = value;
    }
    built[card.id] = account;
  }
  config.accounts = built;
  const wanted = defaultAccount.trim() || accounts[0]?.id || '';
  config.defaultAccount = collected.some((card) => card.id === wanted) ? wanted : collected[0].id;
  return config;
}

function sameValues(a: FormValues, b: FormValues): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) if ((a[key] ?? '') !== (b[key] ?? '')) return false;
  return true;
}

/** Whether the editor differs from what the record gives freshly. */
export function hasUnsavedEdits(record: ChannelConfig, editor: Omit<EditorState, 'selectedAccount'>): boolean {
  const fresh = deriveEditor(record);
  if (!sameValues(fresh.form, editor.form) || fresh.defaultAccount !== editor.defaultAccount) return true;
  if (fresh.accounts.length !== editor.accounts.length) return true;
  return fresh.accounts.some(
    (card, index) => card.id !== editor.accounts[index].id || !sameValues(card.values, editor.accounts[index].values),
  );
}

export type AddAccountResult =
  | { error: string }
  | { accounts: AccountCard[]; selectedAccount: string; defaultAccount: string };

/** The add-account dialog's "添加": the new card, selected, and default when none names a card. */
export function addAccount(
  schema: ChannelSchema,
  accounts: AccountCard[],
  defaultAccount: string,
  typedId: string,
  displayName: string,
): AddAccountResult {
  const id = pageAccountId(typedId);
  if (!id) return { error: '请输入账号 ID' };
  if (accounts.some((card) => card.id === id)) return { error: '该账号 ID 已存在' };
  const name = displayName.trim();
  const card = freshCard(schema, id, name || undefined);
  const kept = isMultiAccount(schema)
    ? accounts.filter((existing) => existing.id !== DEFAULT_ACCOUNT_ID || isMeaningfulAccount(schema, existing.values))
    : accounts;
  const next = [...kept, card];
  const hasDefault = defaultAccount !== '' && kept.some((existing) => existing.id === defaultAccount);
  return { accounts: next, selectedAccount: id, defaultAccount: hasDefault ? defaultAccount : id };
}

/** "删除账号": the cards, selection and default account after removing one card. */
export function deleteAccount(
  schema: ChannelSchema,
  channelType: string,
  accounts: AccountCard[],
  selectedAccount: string,
  defaultAccount: string,
  id: string,
): Omit<EditorState, 'form'> {
  let next = accounts.filter((card) => card.id !== id);
  if (next.length === 0 && isMultiAccount(schema) && channelType !== WEIXIN_CHANNEL) {
    next = [freshCard(schema, DEFAULT_ACCOUNT_ID, DEFAULT_ACCOUNT_NAME)];
  }
  const has = (wanted: string) => next.some((card) => card.id === wanted);
  const first = next[0]?.id ?? '';
  const selected = has(selectedAccount) ? selectedAccount : first;
  let nextDefault: string;
  if (next.length === 1 && next[0].id === DEFAULT_ACCOUNT_ID) nextDefault = DEFAULT_ACCOUNT_ID;
  else nextDefault = has(defaultAccount) ? defaultAccount : first;
  return { accounts: next, selectedAccount: selected, defaultAccount: nextDefault };
}

const NOISE_PREFIXES = ['Config warnings:', '- plugins.entries.', '│', '├', '╰', '╭', '(/Users/', '(/home/'];
const NOISE_PARTS = ['global plugin will be overridden by bundled plugin', 'duplicate plugin id detected'];

/** A one-line summary of a failure text, or null. */
export function summarizeError(error: string | null | undefined): string | null {
  if (!error) return null;
  const text = error.trim();
  const status = /Request failed with status code (\d+)/.exec(text);
  if (status) return `接口请求失败：HTTP ${status[1]}`;
  if (text.includes('failed to obtain token')) {
    return '获取渠道访问令牌失败，请检查当前账号的 App ID / App Secret 是否正确。';
  }
  if (text.includes('Gateway not reachable') || text.includes('gateway timeout')) {
    return '服务已启动但网关探测超时，暂时无法完成连接测试。';
  }
  const lines = text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter(
      (line) =>
        line !== '' &&
        !NOISE_PREFIXES.some((prefix) => line.startsWith(prefix)) &&
        !NOISE_PARTS.some((part) => line.includes(part)),
    );
  return lines.length > 0 ? lines[lines.length - 1] : null;
}
