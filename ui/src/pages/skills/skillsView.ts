// What the skills page derives from the list: the cache, tabs, search, badges and forms.
import type { SkillListItem } from '../../types/skills';

export const SKILLS_CACHE_KEY = 'vexlan.skills.cache.v1';

/** The home page of the SkillHub skill marketplace. */
export const SKILLHUB_URL = 'https://clawhub.ai/';

export type SkillFilter = 'all' | 'builtin' | 'other';

/** The last list received; anything but a JSON array reads as empty. */
export function readSkillsCache(): SkillListItem[] {
  try {
    const text = window.localStorage.getItem(SKILLS_CACHE_KEY);
    if (text === null) return [];
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? (value as SkillListItem[]) : [];
  } catch {
    return [];
  }
}

export function writeSkillsCache(list: SkillListItem[]): void {
  try {
    window.localStorage.setItem(SKILLS_CACHE_KEY, JSON.stringify(list));
  } catch {
    // A full or closed storage only costs the next start its head start.
  }
}

export function isBuiltinSkill(item: SkillListItem): boolean {
  return item.source === 'builtin' || item.install_mode === 'bundled';
}

function inFilter(item: SkillListItem, filter: SkillFilter): boolean {
  if (filter === 'all') return true;
  return (filter === 'builtin') === isBuiltinSkill(item);
}

function matchesSearch(item: SkillListItem, search: string): boolean {
  const needle = search.toLowerCase();
  if (needle === '') return true;
  return [item.name, item.description, item.id, item.category].some(
    (text) => typeof text === 'string' && text.toLowerCase().includes(needle),
  );
}

/** The items of the tab that match the search text. */
export function visibleSkills(list: SkillListItem[], filter: SkillFilter, search: string): SkillListItem[] {
  return list.filter((item) => inFilter(item, filter) && matchesSearch(item, search));
}

/** Each tab's count over the whole list, whatever the search. */
export function tabCounts(list: SkillListItem[]): Record<SkillFilter, number> {
  const builtin = list.filter(isBuiltinSkill).length;
  return { all: list.length, builtin, other: list.length - builtin };
}

function hasValue(value: unknown): boolean {
  return value !== null && value !== undefined && value !== '';
}

/** Every required field holds a value that is neither null nor empty. */
export function isSkillConfigured(item: SkillListItem): boolean {
  const values = item.config_values ?? {};
  return (item.config_fields ?? []).every((field) => !field.required || hasValue(values[field.key]));
}

export function skillBadge(item: SkillListItem): string {
  if (isBuiltinSkill(item)) return '内置';
  if (item.install_mode === 'local') return '本地';
  if (item.source === 'official') return 'OpenClaw';
  if (item.source === 'community') return '社区';
  return '其他';
}

export function skillCategory(item: SkillListItem): string {
  return item.category ? item.category.toUpperCase() : 'UTILITY';
}

function asText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

/** The settings form of a skill: its stored values as text, then the defaults of the rest. */
export function initialSkillForm(item: SkillListItem): Record<string, string> {
  const form: Record<string, string> = {};
  for (const [key, value] of Object.entries(item.config_values ?? {})) form[key] = asText(value);
  for (const field of item.config_fields ?? []) {
    if (!(field.key in form) && typeof field.default_value === 'string') form[field.key] = field.default_value;
  }
  return form;
}

/** The settings a save sends: cleared fields are left out, so the setting goes. */
export function skillConfigToSend(form: Record<string, string>): Record<string, string> {
  return Object.fromEntries(Object.entries(form).filter(([, text]) => text !== ''));
}

/** A toggle field's next text: "true" after anything but "true". */
export function flipToggle(text: string | undefined): string {
  return text === 'true' ? 'false' : 'true';
}

export function hasSettings(item: SkillListItem): boolean {
  return (item.config_fields ?? []).length > 0;
}

