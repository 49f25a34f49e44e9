// The structured JSON editors' object operations: entries keyed by id, each an object.
import { isJsonObject, splitList } from './channelForm';

export type RuleEntry = Record<string, unknown>;
export type RuleMap = Record<string, RuleEntry>;

/** Blank, invalid or non-object text reads as {}; members that are not objects are dropped. */
export function readRules(text: string): RuleMap {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  return readRuleObject(parsed);
}

export function readRuleObject(value: unknown): RuleMap {
  const rules: RuleMap = {};
  if (!isJsonObject(value)) return rules;
  for (const [key, entry] of Object.entries(value)) {
    if (isJsonObject(entry)) rules[key] = entry;
  }
  return rules;
}

/** Pretty-printed with two spaces, or the empty text for an empty object. */
export function writeRules(rules: RuleMap): string {
  return Object.keys(rules).length === 0 ? '' : JSON.stringify(rules, null, 2);
}

/** `{prefix}-1`, or the next free number. */
export function nextRuleKey(rules: RuleMap, prefix: string): string {
  let n = 1;
  while (`${prefix}-${n}` in rules) n += 1;
  return `${prefix}-${n}`;
}

export function addRule(rules: RuleMap, prefix: string): RuleMap {
  return { ...rules, [nextRuleKey(rules, prefix)]: {} };
}

/** Renames in place; ignored when the trimmed name is empty, unchanged or taken. */
export function renameRule(rules: RuleMap, from: string, typed: string): RuleMap {
  const to = typed.trim();
  if (!to || to === from || to in rules) return rules;
  const next: RuleMap = {};
  for (const [key, entry] of Object.entries(rules)) next[key === from ? to : key] = entry;
  return next;
}

export function removeRule(rules: RuleMap, key: string): RuleMap {
  const next = { ...rules };
  delete next[key];
  return next;
}

export function replaceRule(rules: RuleMap, key: string, entry: RuleEntry): RuleMap {
  return { ...rules, [key]: entry };
}

function withMember(entry: RuleEntry, key: string, value: unknown | undefined): RuleEntry {
  const next = { ...entry };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

/** "" removes the key; "true"/"false" store a boolean. */
export function setTriState(entry: RuleEntry, key: string, choice: string): RuleEntry {
  return withMember(entry, key, choice === '' ? undefined : choice === 'true');
}

export function triStateText(value: unknown): string {
  return value === true ? 'true' : value === false ? 'false' : '';
}

/** Split at commas and line breaks; an empty list removes the key. */
export function setListMember(entry: RuleEntry, key: string, text: string): RuleEntry {
  const items = splitList(text);
  return withMember(entry, key, items.length > 0 ? items : undefined);
}

export function listText(value: unknown): string {
  return Array.isArray(value) ? value.map((item) => String(item)).join(', ') : '';
}

/** Trimmed; an empty text removes the key. */
export function setTextMember(entry: RuleEntry, key: string, text: string): RuleEntry {
  const trimmed = text.trim();
  return withMember(entry, key, trimmed ? trimmed : undefined);
}

/** Replaces an entry's nested rules (`topics`, `channels`); an empty map removes the member. */
export function setNestedRules(entry: RuleEntry, key: string, rules: RuleMap): RuleEntry {
  return withMember(entry, key, Object.keys(rules).length > 0 ? rules : undefined);
}
