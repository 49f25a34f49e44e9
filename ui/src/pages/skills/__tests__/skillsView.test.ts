import { afterEach, describe, expect, it, vi } from 'vitest';

import type { SkillConfigField } from '../../../types/skills';
import { skill } from './skillFixtures';
import {
  flipToggle,
  initialSkillForm,
  isSkillConfigured,
  readSkillsCache,
  skillBadge,
  skillConfigToSend,
  SKILLS_CACHE_KEY,
  tabCounts,
  visibleSkills,
  writeSkillsCache,
} from '../skillsView';

function field(key: string, extra: Partial<SkillConfigField> = {}): SkillConfigField {
  return { key, label: key, field_type: 'text', required: false, ...extra };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('the skills cache', () => {
  it.each([
    ['no entry', null, []],
    ['text that is not JSON', '{oops', []],
    ['a JSON object', '{"id":"a"}', []],
    ['a JSON number', '3', []],
    ['an array', '[{"id":"a"}]', [{ id: 'a' }]],
  ])('reads %s', (_name, stored, want) => {
    if (stored !== null) localStorage.setItem(SKILLS_CACHE_KEY, stored);
    expect(readSkillsCache()).toEqual(want);
  });

  it('writes the whole list and ignores a failing storage', () => {
    writeSkillsCache([skill('a')]);
    expect(JSON.parse(localStorage.getItem(SKILLS_CACHE_KEY) ?? '')).toEqual([skill('a')]);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('closed');
    });
    expect(() => writeSkillsCache([])).not.toThrow();
    expect(readSkillsCache()).toEqual([]);
  });
});

describe('tabs and search', () => {
  const list = [
    skill('weather', { source: 'builtin', install_mode: 'bundled', category: 'openclaw-bundled' }),
    skill('slack', { source: 'official', install_mode: 'bundled' }),
    skill('notes', { source: 'builtin' }),
    skill('mine', { install_mode: 'local', category: '本地技能', description: 'Tide tables' }),
    skill('pack', { source: 'community', name: 'Pack Tool' }),
  ];

  it('counts every tab over the whole list', () => {
    expect(tabCounts(list)).toEqual({ all: 5, builtin: 3, other: 2 });
  });

  it.each([
    ['all without search', 'all', '', ['weather', 'slack', 'notes', 'mine', 'pack']],
    ['built-in ones', 'builtin', '', ['weather', 'slack', 'notes']],
    ['the others', 'other', '', ['mine', 'pack']],
    ['a word only in a category', 'all', 'BUNDLED', ['weather']],
    ['a description in another case', 'other', 'tide', ['mine']],
    ['a name', 'all', 'pack t', ['pack']],
    ['an id', 'all', 'slack', ['slack']],
    ['nothing in this tab', 'builtin', '本地', []],
  ] as const)('shows %s', (_name, filter, search, ids) => {
    expect(visibleSkills(list, filter, search).map((s) => s.id)).toEqual(ids);
  });
});

describe('cards', () => {
  it.each([
    ['no fields at all', [], {}, true],
    ['no required field', [field('a')], {}, true],
    ['a required field with a value', [field('a', { required: true })], { a: 'x' }, true],
    ['a required field with false', [field('a', { required: true })], { a: false }, true],
    ['a required field missing', [field('a', { required: true }), field('b')], { b: 'x' }, false],
    ['a required field empty', [field('a', { required: true })], { a: '' }, false],
    ['a required field null', [field('a', { required: true })], { a: null }, false],
  ])('configured with %s', (_name, fields, values, want) => {
    expect(isSkillConfigured(skill('s', { config_fields: fields, config_values: values }))).toBe(want);
  });

  it.each([
    ['built-in by source', { source: 'builtin', install_mode: 'local' }, '内置'],
    ['built-in by mode even when official', { source: 'official', install_mode: 'bundled' }, '内置'],
    ['local', { source: 'official', install_mode: 'local' }, '本地'],
    ['official', { source: 'official' }, 'OpenClaw'],
    ['community', { source: 'community' }, '社区'],
    ['anything else', { source: 'custom' }, '其他'],
  ] as const)('badge of %s', (_name, extra, want) => {
    expect(skillBadge(skill('s', extra))).toBe(want);
  });
});

describe('the settings form', () => {
  it('starts from the stored values as text, then the defaults of the rest', () => {
    const item = skill('s', {
      config_fields: [
        field('region', { default_value: 'cn' }),
        field('city', { default_value: 'x' }),
        field('flag', { field_type: 'toggle' }),
      ],
      config_values: { city: 'Hangzhou', count: 3, on: true, gone: null, nested: { a: 1 } },
    });
    expect(initialSkillForm(item)).toEqual({
      city: 'Hangzhou',
      count: '3',
      on: 'true',
      gone: '',
      nested: '{"a":1}',
      region: 'cn',
    });
  });

  it('sends only the fields that are not empty', () => {
    expect(skillConfigToSend({ a: 'x', b: '', c: ' ' })).toEqual({ a: 'x', c: ' ' });
  });

  it.each([
    [undefined, 'true'],
    ['', 'true'],
    ['false', 'true'],
    ['true', 'false'],
  ])('a toggle at %j flips to %s', (text, want) => {
    expect(flipToggle(text)).toBe(want);
  });
});
