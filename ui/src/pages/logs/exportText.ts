import type { LogEntry } from '../../lib/logger';
import { clockTime } from './aggregate';

/** The current UTC date as YYYY-MM-DD. */
export function utcDate(now: Date): string {
  return now.toISOString().slice(0, 10);
}

function compactArgs(args: unknown[]): string {
  try {
    return JSON.stringify(args);
  } catch {
    return '无法序列化的参数';
  }
}

/** All filtered entries, one line each. */
export function aggregatedExportText(entries: LogEntry[]): string {
  return entries
    .map((entry) => {
      const head = `[${clockTime(entry.timestamp)}] [${entry.level.toUpperCase()}] [${entry.module}] ${entry.message}`;
      return entry.args.length > 0 ? `${head} ${compactArgs(entry.args)}` : head;
    })
    .join('\n');
}

export function aggregatedExportName(now: Date): string {
  return `vexlan-logs-${utcDate(now)}.txt`;
}

/** The shown raw entries, separated by an empty line. */
export function rawExportText(texts: string[]): string {
  return texts.join('\n\n');
}

export function rawExportName(label: string | undefined, now: Date): string {
  return `${label || 'raw-log'}-${utcDate(now)}.txt`;
}
