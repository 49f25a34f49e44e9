import { stripAnsi, type LogEntry, type LogLevel } from '../../lib/logger';

export type LevelFilter = 'all' | LogLevel;

export const LEVEL_OPTIONS: { value: LevelFilter; label: string }[] = [
  { value: 'all', label: '所有级别' },
  { value: 'debug', label: '调试' },
  { value: 'info', label: '信息' },
  { value: 'warn', label: '警告' },
  { value: 'error', label: '错误' },
];

const SOURCE_BADGES: Record<string, string> = {
  frontend: '前端',
  installer: '安装',
  service: '服务',
  terminal: '终端',
  runtime: '运行',
};

export function sourceBadge(source: string): string {
  return SOURCE_BADGES[source] ?? '运行';
}

/** The level as shown: capitals, "OK" for the gateway's HTTP lines at info. */
export function levelLabel(entry: LogEntry): string {
  if (entry.level === 'info' && entry.message.includes('HTTP gateway')) return 'OK';
  return entry.level.toUpperCase();
}

/**
 * The arguments as text: objects as indented JSON, other values as text, joined with blanks;
 * terminal escapes in any text (a terminal snapshot in an API answer) left out.
 */
export function argsText(args: unknown[]): string {
  const plain = (_key: string, value: unknown) => (typeof value === 'string' ? stripAnsi(value) : value);
  try {
    return args
      .map((arg) => (typeof arg === 'object' && arg !== null ? JSON.stringify(arg, plain, 2) : stripAnsi(String(arg))))
      .join(' ');
  } catch {
    return '无法序列化的参数';
  }
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** HH:MM:SS, 24-hour clock. */
export function clockTime(date: Date): string {
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}

export function messageWithArgs(entry: LogEntry): string {
  return entry.args.length > 0 ? `${entry.message} ${argsText(entry.args)}` : entry.message;
}

/** The entries that pass the level, module and keyword filters, oldest first. */
export function filterEntries(entries: LogEntry[], level: LevelFilter, module: string, keyword: string): LogEntry[] {
  const needle = keyword.trim().toLowerCase();
  return entries.filter((entry) => {
    if (level !== 'all' && entry.level !== level) return false;
    if (module !== 'all' && entry.module !== module) return false;
    if (!needle) return true;
    const haystack = [entry.module, entry.message, argsText(entry.args)].join(' ').toLowerCase();
    return haystack.includes(needle);
  });
}

/** Every module present, sorted. */
export function moduleOptions(entries: LogEntry[]): string[] {
  return [...new Set(entries.map((entry) => entry.module))].sort();
}

/** The one line "复制片段" copies. */
export function copyLine(entry: LogEntry): string {
  return `[${clockTime(entry.timestamp)}] [${levelLabel(entry)}] [${sourceBadge(entry.source)}] [${entry.module}] ${messageWithArgs(entry)}`;
}
