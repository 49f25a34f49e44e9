import { Plus, Trash2 } from 'lucide-react';
import type { ReactNode } from 'react';

import { Button, inlineSelectClass } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import {
  addRule,
  listText,
  readRuleObject,
  readRules,
  removeRule,
  renameRule,
  replaceRule,
  setListMember,
  setNestedRules,
  setTextMember,
  setTriState,
  triStateText,
  writeRules,
  type RuleEntry,
  type RuleMap,
} from '../ruleEditor';
import { DraftInput } from './DraftInput';

type EntryField =
  | { key: string; kind: 'tri'; label: string }
  | { key: string; kind: 'list' | 'text'; label: string; placeholder?: string; description?: string };

interface RuleSpec {
  title: ReactNode;
  intro?: ReactNode;
  addLabel: string;
  keyLabel: string;
  keyPlaceholder: string;
  emptyText: string;
  prefix: string;
  deleteLabel?: string;
  fields: EntryField[];
  nested?: { member: string; spec: RuleSpec };
}

const MENTION: EntryField = { key: 'requireMention', kind: 'tri', label: '必须 @ 提及' };
const ENABLED: EntryField = { key: 'enabled', kind: 'tri', label: '是否启用' };
const GENERIC_NOTE = '未暴露的高级字段会继续保留；这里仅编辑常用规则。';

function Code({ children }: { children: ReactNode }) {
  return <code className="rounded bg-elevated px-1 font-mono text-xs">{children}</code>;
}

/** The structured editors by channel type and field key. */
export const RULE_SPECS: Record<string, Record<string, RuleSpec>> = {
  feishu: {
    groups: {
      title: '飞书群规则',
      intro: GENERIC_NOTE,
      addLabel: '新增群聊',
      keyLabel: '群 chat_id / `*`',
      keyPlaceholder: 'oc_xxx 或 *',
      emptyText: '还没有配置飞书群规则。',
      prefix: 'new-group',
      fields: [
        MENTION,
        ENABLED,
        { key: 'allowFrom', kind: 'list', label: '群内允许用户 open_id', placeholder: 'ou_user1, ou_user2' },
      ],
    },
  },
  whatsapp: {
    groups: {
      title: 'WhatsApp 群规则',
      intro: GENERIC_NOTE,
      addLabel: '新增群',
      keyLabel: '群 JID / `*`',
      keyPlaceholder: '120363012345678901@g.us 或 *',
      emptyText: '还没有配置 WhatsApp 群规则。',
      prefix: 'new-group',
      fields: [MENTION],
    },
  },
  imessage: {
    groups: {
      title: 'iMessage 群规则',
      intro: GENERIC_NOTE,
      addLabel: '新增群',
      keyLabel: 'group chat_id / `*`',
      keyPlaceholder: 'chat_id:chat123 或 *',
      emptyText: '还没有配置 iMessage 群规则。',
      prefix: 'new-group',
      fields: [MENTION],
    },
  },
  qqbot: {
    groups: {
      title: 'QQ Bot 群规则',
      intro: GENERIC_NOTE,
      addLabel: '新增群',
      keyLabel: '群 OpenID / `*`',
      keyPlaceholder: 'GROUP_OPENID 或 *',
      emptyText: '还没有配置 QQ Bot 群规则。',
      prefix: 'new-group',
      fields: [{ key: 'name', kind: 'text', label: '显示名称', placeholder: 'Release room' }, MENTION],
    },
  },
  slack: {
    channels: {
      title: 'Slack 频道规则',
      intro: GENERIC_NOTE,
      addLabel: '新增频道',
      keyLabel: '频道 ID',
      keyPlaceholder: 'C12345678',
      emptyText: '还没有配置 Slack 频道规则。',
      prefix: 'new-channel',
      fields: [
        MENTION,
        ENABLED,
        { key: 'allowBots', kind: 'tri', label: '允许机器人消息' },
        { key: 'users', kind: 'list', label: '频道 users', placeholder: 'U0123456789' },
      ],
    },
  },
  telegram: {
    groups: {
      title: 'Telegram 群 / Topic 规则',
      intro: (
        <>
          符合 OpenClaw <Code>channels.telegram.groups.{'{group}'}.topics.{'{topic}'}</Code> 结构。群聊 ID 放这里，不放{' '}
          <Code>groupAllowFrom</Code>。
        </>
      ),
      addLabel: '新增群规则',
      keyLabel: '群聊 ID / `*`',
      keyPlaceholder: '-1001234567890 或 *',
      emptyText: '还没有配置 Telegram 群规则。可填写 `-100...` 群聊 ID，或 `*` 作为默认规则。',
      prefix: 'new-group',
      deleteLabel: '删除群',
      fields: [
        MENTION,
        ENABLED,
        {
          key: 'allowFrom',
          kind: 'list',
          label: '群内允许用户 ID',
          placeholder: '8734062810, 745123456',
          description: '这里只是该群的局部 allowFrom；顶层 groupAllowFrom 仍然有效。',
        },
      ],
      nested: {
        member: 'topics',
        spec: {
          title: 'Topics',
          intro: '对应 `groups.{groupId}.topics.{threadId}`，只在论坛话题场景下需要。',
          addLabel: '新增 Topic',
          keyLabel: 'Topic / 线程 ID',
          keyPlaceholder: '42',
          emptyText: '当前群还没有单独的 Topic 规则。',
          prefix: 'new-topic',
          deleteLabel: '删除 Topic',
          fields: [MENTION, ENABLED, { key: 'allowFrom', kind: 'list', label: 'Topic allowFrom', placeholder: '8734062810' }],
        },
      },
    },
  },
  discord: {
    guilds: {
      title: 'Discord Guild 规则',
      intro: (
        <>
          符合 OpenClaw <Code>channels.discord.guilds.{'{guild}'}.channels.{'{channel}'}</Code> 结构。
        </>
      ),
      addLabel: '新增 Guild',
      keyLabel: 'Guild ID',
      keyPlaceholder: '123456789012345678',
      emptyText: '还没有配置 Discord guild 规则。',
      prefix: 'new-guild',
      deleteLabel: '删除 Guild',
      fields: [
        { key: 'slug', kind: 'text', label: 'Guild Slug', placeholder: 'support-server' },
        MENTION,
        { key: 'users', kind: 'list', label: 'Guild users', placeholder: '987654321098765432' },
        { key: 'roles', kind: 'list', label: 'Guild roles', placeholder: '123456789012345678' },
      ],
      nested: {
        member: 'channels',
        spec: {
          title: 'Channels',
          intro: '在 OpenClaw 里，`channels` 里有条目就表示该频道被 allowlist 了。',
          addLabel: '新增频道',
          keyLabel: '频道 ID / slug',
          keyPlaceholder: 'help 或 123456789012345678',
          emptyText: '当前 Guild 还没有单独的频道规则。',
          prefix: 'new-channel',
          deleteLabel: '删除频道',
          fields: [
            MENTION,
            ENABLED,
            { key: 'users', kind: 'list', label: '频道 users' },
            { key: 'roles', kind: 'list', label: '频道 roles' },
          ],
        },
      },
    },
  },
};

function EntryFields({ fields, entry, onChange }: { fields: EntryField[]; entry: RuleEntry; onChange: (e: RuleEntry) => void }) {
  return (
    <div className="grid gap-3 md:grid-cols-2">
      {fields.map((field) => (
        <label key={field.key} className="flex flex-col gap-1 text-xs text-text-secondary">
          <span>{field.label}</span>
          {field.kind === 'tri' ? (
            <select
              aria-label={field.label}
              className={cn('h-9 py-1', inlineSelectClass)}
              value={triStateText(entry[field.key])}
              onChange={(event) => onChange(setTriState(entry, field.key, event.target.value))}
            >
              <option value="">继承默认</option>
              <option value="true">是</option>
              <option value="false">否</option>
            </select>
          ) : (
            <DraftInput
              label={field.label}
              placeholder={field.placeholder}
              value={field.kind === 'list' ? listText(entry[field.key]) : typeof entry[field.key] === 'string' ? (entry[field.key] as string) : ''}
              onCommit={(text) =>
                onChange(field.kind === 'list' ? setListMember(entry, field.key, text) : setTextMember(entry, field.key, text))
              }
            />
          )}
          {field.kind !== 'tri' && field.description && <span className="text-text-tertiary">{field.description}</span>}
        </label>
      ))}
    </div>
  );
}

function RuleList({ spec, rules, onChange, nestedLevel = false }: { spec: RuleSpec; rules: RuleMap; onChange: (r: RuleMap) => void; nestedLevel?: boolean }) {
  const entries = Object.entries(rules);
  return (
    <div className={nestedLevel ? 'mt-3 rounded-lg border border-dashed border-border-primary p-3' : 'rounded-xl border border-border-secondary bg-card-hover p-4'}>
      <div className="mb-2 flex items-center justify-between gap-3">
        <div>
          <div className="text-sm font-semibold text-text-primary">{spec.title}</div>
          {spec.intro && <div className="mt-1 text-xs text-text-secondary">{spec.intro}</div>}
        </div>
        <Button variant="secondary" className="shrink-0 px-3 py-1" onClick={() => onChange(addRule(rules, spec.prefix))}>
          <Plus className="h-4 w-4" aria-hidden="true" />
          {spec.addLabel}
        </Button>
      </div>
      {entries.length === 0 && <p className="text-xs text-text-secondary">{spec.emptyText}</p>}
      <div className="flex flex-col gap-3">
        {entries.map(([key, entry]) => (
          <div key={key} className="rounded-lg border border-border-secondary bg-card p-3" data-rule-key={key}>
            <div className="mb-3 flex items-end gap-2">
              <label className="flex flex-1 flex-col gap-1 text-xs text-text-secondary">
                <span>{spec.keyLabel}</span>
                <DraftInput
                  label={spec.keyLabel}
                  placeholder={spec.keyPlaceholder}
                  value={key}
                  onCommit={(text) => onChange(renameRule(rules, key, text))}
                />
              </label>
              <Button variant="secondary" className="px-3" onClick={() => onChange(removeRule(rules, key))}>
                <Trash2 className="h-4 w-4" aria-hidden="true" />
                {spec.deleteLabel ?? '删除'}
              </Button>
            </div>
            <EntryFields fields={spec.fields} entry={entry} onChange={(next) => onChange(replaceRule(rules, key, next))} />
            {spec.nested && (
              <RuleList
                nestedLevel
                spec={spec.nested.spec}
                rules={readRuleObject(entry[spec.nested.member])}
                onChange={(inner) => onChange(replaceRule(rules, key, setNestedRules(entry, spec.nested!.member, inner)))}
              />
            )}
          </div>
        ))}
      </div>
    </div>
  );
}

/** The structured editor of a json field over its form text, or null when the field has none. */
export function RuleEditor({
  channelType,
  fieldKey,
  text,
  onChange,
}: {
  channelType: string;
  fieldKey: string;
  text: string;
  onChange: (text: string) => void;
}) {
  const spec = RULE_SPECS[channelType]?.[fieldKey];
  if (!spec) return null;
  return <RuleList spec={spec} rules={readRules(text)} onChange={(rules) => onChange(writeRules(rules))} />;
}

export function hasRuleEditor(channelType: string, fieldKey: string): boolean {
  return Boolean(RULE_SPECS[channelType]?.[fieldKey]);
}
