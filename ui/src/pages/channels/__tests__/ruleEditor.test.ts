import { describe, expect, it } from 'vitest';

import {
  addRule,
  readRules,
  renameRule,
  setListMember,
  setNestedRules,
  setTextMember,
  setTriState,
  writeRules,
} from '../ruleEditor';

describe('structured JSON editor helpers', () => {
  it.each([
    ['blank', '', {}],
    ['invalid', '{oops', {}],
    ['array', '[1]', {}],
    ['non-object members dropped', '{"a": {"x": 1}, "b": 2, "c": null, "d": [1]}', { a: { x: 1 } }],
  ])('reads %s', (_name, text, want) => {
    expect(readRules(text)).toEqual(want);
  });

  it('writes two-space JSON, or nothing for an empty object', () => {
    expect(writeRules({})).toBe('');
    expect(writeRules({ '*': { requireMention: true } })).toBe('{\n  "*": {\n    "requireMention": true\n  }\n}');
  });

  it('adds new-group-1 then new-group-2, filling gaps first', () => {
    const one = addRule({}, 'new-group');
    const two = addRule(one, 'new-group');
    expect(Object.keys(two)).toEqual(['new-group-1', 'new-group-2']);
    const { 'new-group-1': _gone, ...rest } = two;
    expect(Object.keys(addRule(rest, 'new-group'))).toEqual(['new-group-2', 'new-group-1']);
  });

  it.each([
    ['renamed in place', ' -100 ', ['a', '-100', 'c']],
    ['empty ignored', '   ', ['a', 'b', 'c']],
    ['unchanged ignored', 'b', ['a', 'b', 'c']],
    ['collision ignored', 'c', ['a', 'b', 'c']],
  ])('rename: %s', (_name, typed, keys) => {
    const rules = { a: { x: 1 }, b: { y: 2 }, c: {} };
    const next = renameRule(rules, 'b', typed);
    expect(Object.keys(next)).toEqual(keys);
    if (keys.includes('-100')) expect(next['-100']).toEqual({ y: 2 });
  });

  it.each([
    ['tri-state yes', setTriState({}, 'requireMention', 'true'), { requireMention: true }],
    ['tri-state no', setTriState({}, 'requireMention', 'false'), { requireMention: false }],
    ['tri-state inherit removes', setTriState({ requireMention: true, k: 1 }, 'requireMention', ''), { k: 1 }],
    ['list split', setListMember({}, 'users', ' U1,\nU2 ,, '), { users: ['U1', 'U2'] }],
    ['empty list removes', setListMember({ users: ['x'] }, 'users', ' , '), {}],
    ['text trimmed', setTextMember({}, 'slug', '  s  '), { slug: 's' }],
    ['empty text removes', setTextMember({ slug: 's' }, 'slug', '   '), {}],
  ])('%s', (_name, got, want) => {
    expect(got).toEqual(want);
  });

  it('removes topics with the last topic', () => {
    const group = { requireMention: true, topics: { '42': { enabled: false } } };
    expect(setNestedRules(group, 'topics', {})).toEqual({ requireMention: true });
    expect(setNestedRules(group, 'topics', { '7': {} })).toEqual({ requireMention: true, topics: { '7': {} } });
  });
});
