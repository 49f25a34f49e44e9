import { describe, expect, it } from 'vitest';

import { CHANNEL_SCHEMAS, DM_POLICY_OPTIONS, pageOrder } from '../schema';

describe('channel field schema', () => {
  const entries = Object.entries(CHANNEL_SCHEMAS);

  it('holds the nine channels with page orders 1 to 9', () => {
    expect(entries.map(([id]) => id).sort((a, b) => pageOrder(a) - pageOrder(b))).toEqual([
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
    expect(entries.map(([, schema]) => schema.order).sort((a, b) => a - b)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    expect(pageOrder('matrix')).toBe(999);
  });

  it.each(entries)('%s: labelled fields, unique keys per card, sections on channel fields', (_id, schema) => {
    for (const fields of [schema.channelFields, schema.accountFields]) {
      const keys = fields.map((field) => field.key);
      expect(new Set(keys).size).toBe(keys.length);
      for (const field of fields) {
        expect(field.label.trim()).not.toBe('');
        if (field.type === 'select') {
          expect(field.options?.length).toBeGreaterThan(0);
          if (field.defaultValue) expect(field.options?.map((o) => o.value)).toContain(field.defaultValue);
        }
        if (field.showWhen) expect(fields.map((f) => f.key)).toContain(field.showWhen.key);
      }
    }
    for (const field of schema.channelFields) expect(field.section).toBeDefined();
    for (const field of schema.accountFields) expect(field.section).toBeUndefined();
  });

  it('defaults DingTalk dmPolicy to allowlist and every other one to pairing', () => {
    for (const [id, schema] of entries) {
      const dm = schema.channelFields.find((field) => field.key === 'dmPolicy');
      if (!dm) continue;
      expect(dm.options).toBe(DM_POLICY_OPTIONS);
      expect(dm.defaultValue).toBe(id === 'dingtalk' ? 'allowlist' : 'pairing');
    }
  });

  it('marks the credentials required', () => {
    const required = entries.flatMap(([id, schema]) =>
      [...schema.channelFields, ...schema.accountFields].filter((f) => f.required).map((f) => `${id}.${f.key}`),
    );
    expect(required.sort()).toEqual(
      ['discord.token', 'feishu.appId', 'feishu.appSecret', 'qqbot.appId', 'qqbot.clientSecret', 'slack.botToken', 'telegram.botToken'].sort(),
    );
  });
});
