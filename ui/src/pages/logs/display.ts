// How long texts are folded and how times are shown; nothing here changes what is copied or exported.

export const FOLD_MAX_LINES = 6;
export const FOLD_MAX_CHARS = 280;

export interface Folded {
  foldable: boolean;
  /** The folded text: at most 6 lines and 280 characters, then "...". */
  short: string;
}

/** Texts of more than 6 lines or 280 characters fold; characters are counted, never cut in two. */
export function foldText(text: string): Folded {
  const lines = text.split('\n');
  const chars = Array.from(text);
  if (lines.length <= FOLD_MAX_LINES && chars.length <= FOLD_MAX_CHARS) return { foldable: false, short: text };
  const head = Array.from(lines.slice(0, FOLD_MAX_LINES).join('\n')).slice(0, FOLD_MAX_CHARS).join('');
  return { foldable: true, short: `${head.trimEnd()}...` };
}

/** A text cut to `max` characters: `max` - 3 characters, trailing white space removed, then "...". */
export function cutText(text: string, max: number): string {
  const chars = Array.from(text);
  if (chars.length <= max) return text;
  return `${chars.slice(0, max - 3).join('').trimEnd()}...`;
}

const LEADING_RFC3339 = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})(?:\.\d+)?(?:Z|[+-]\d{2}:?\d{2})/gm;

/** An RFC 3339 time at the start of any line shown as "[date time]", with no time-zone change. */
export function rewriteLineTimes(text: string): string {
  return text.replace(LEADING_RFC3339, '[$1 $2]');
}
