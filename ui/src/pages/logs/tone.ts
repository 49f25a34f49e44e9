import { guessLogLevel } from '../../lib/logger';

export type Tone = 'error' | 'warn' | 'info' | 'debug' | 'neutral';

const RULES: ToneRules = [
  ['error', ['[error]', ' error ', 'exception', 'fatal', '失败']],
  ['warn', ['[warn]', ' warn ', 'warning', '警告']],
  ['debug', ['[debug]', ' debug ']],
  ['info', ['[info]', ' info ', '[ws]', '[telegram]', '[shutdown]', '[gmail-watcher]']],
];

export type ToneRules = [Tone, string[]][];

/** The first tone whose words the lower-cased text holds; the frame's level guess decides the rest. */
export function toneByRules(text: string, rules: ToneRules): Tone {
  const lower = text.toLowerCase();
  for (const [tone, words] of rules) {
    if (words.some((w) => lower.includes(w))) return tone;
  }
  const guess = guessLogLevel(text);
  return guess === 'info' ? 'neutral' : guess;
}

/** The colour class of a raw entry's text. */
export function toneOf(text: string): Tone {
  return toneByRules(text, RULES);
}

export const TONE_CLASSES: Record<Tone, string> = {
  error: 'border-red-500/30 bg-red-500/10 text-red-700 dark:text-red-300',
  warn: 'border-amber-500/30 bg-amber-500/10 text-amber-800 dark:text-amber-300',
  info: 'border-sky-500/30 bg-sky-500/10 text-sky-800 dark:text-sky-300',
  debug: 'border-gray-400/30 bg-gray-500/10 text-gray-600 dark:text-gray-400',
  neutral: 'border-border-secondary bg-white text-text-primary dark:bg-white/5',
};
