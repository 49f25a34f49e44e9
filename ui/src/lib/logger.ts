// The front end's own log: the last 500 entries in memory, written by per-module
// loggers and by the frame's bridge of the core's log lines.

export type LogLevel = 'debug' | 'info' | 'warn' | 'error';

export type LogSource = 'frontend' | 'runtime' | 'installer' | 'service' | 'terminal';

export interface LogEntry {
  id: number;
  timestamp: Date;
  level: LogLevel;
  source: LogSource;
  module: string;
  message: string;
  args: unknown[];
}

export type NewLogEntry = Omit<LogEntry, 'id'> & { id?: number };

type Listener = () => void;

const LEVEL_RANK: Record<LogLevel, number> = { debug: 0, info: 1, warn: 2, error: 3 };

export const LOG_LEVEL_KEY = 'LOG_LEVEL';

const MODULE_COLOURS: Record<string, string> = {
  App: '#a78bfa',
  Service: '#60a5fa',
  Config: '#34d399',
  AI: '#f472b6',
  Channel: '#fb923c',
  Setup: '#22d3ee',
  Dashboard: '#a3e635',
  API: '#fbbf24',
};
const OTHER_MODULE_COLOUR = '#94a3b8';

const LEVEL_STYLES: Record<LogLevel, string> = {
  debug: 'color: #888; font-weight: normal',
  info: 'color: #4ade80; font-weight: normal',
  warn: 'color: #facc15; font-weight: bold',
  error: 'color: #f87171; font-weight: bold',
};

export class LogStore {
  readonly maxLogs = 500;
  private entries: LogEntry[] = [];
  private lastId = 0;
  private listeners = new Set<Listener>();

  /** Stores a copy of the entry under the next id, keeps the newest 500, then notifies. */
  add(entry: NewLogEntry): void {
    this.lastId += 1;
    this.entries.push({ ...entry, id: this.lastId });
    if (this.entries.length > this.maxLogs) {
      this.entries = this.entries.slice(this.entries.length - this.maxLogs);
    }
    this.notify();
  }

  /** A snapshot of the entries, oldest first. */
  getAll(): LogEntry[] {
    return [...this.entries];
  }

  /** Empties the store; ids keep counting from where they were. */
  clear(): void {
    this.entries = [];
    this.notify();
  }

  /** Adds a listener; returns the function that removes it. */
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

export const logStore = new LogStore();

function isLogLevel(value: unknown): value is LogLevel {
  return value === 'debug' || value === 'info' || value === 'warn' || value === 'error';
}

/** The level setting under "LOG_LEVEL"; anything else (or no storage) means "debug". */
export function currentLogLevel(): LogLevel {
  try {
    const stored = globalThis.localStorage?.getItem(LOG_LEVEL_KEY);
    return isLogLevel(stored) ? stored : 'debug';
  } catch {
    return 'debug';
  }
}

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0');
}

/** hh:mm:ss.mmm in local time. */
export function formatLogTime(date: Date): string {
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
}

export interface Logger {
  debug(message: string, ...args: unknown[]): void;
  info(message: string, ...args: unknown[]): void;
  warn(message: string, ...args: unknown[]): void;
  error(message: string, ...args: unknown[]): void;
  apiCall(name: string, ...args: unknown[]): void;
  apiResponse(name: string, ...result: unknown[]): void;
  apiError(name: string, ...error: unknown[]): void;
  action(name: string, ...args: unknown[]): void;
  state(name: string, ...value: unknown[]): void;
}

/** A logger bound to a module tag, writing to the console and to `store`. */
export function createLogger(module: string, store: LogStore = logStore): Logger {
  const write = (level: LogLevel, message: string, args: unknown[]) => {
    if (LEVEL_RANK[level] < LEVEL_RANK[currentLogLevel()]) return;
    const now = new Date();
    const colour = MODULE_COLOURS[module] ?? OTHER_MODULE_COLOUR;
    const line = [
      `%c${formatLogTime(now)}%c [${module}]%c %c${message}`,
      'color: #666',
      `color: ${colour}; font-weight: bold`,
      '',
      LEVEL_STYLES[level],
      ...args,
    ];
    if (level === 'error') console.error(...line);
    else if (level === 'warn') console.warn(...line);
    else console.log(...line);
    store.add({ timestamp: now, level, source: 'frontend', module, message, args });
  };
  return {
    debug: (message, ...args) => write('debug', message, args),
    info: (message, ...args) => write('info', message, args),
    warn: (message, ...args) => write('warn', message, args),
    error: (message, ...args) => write('error', message, args),
    apiCall: (name, ...args) => write('debug', `📡 调用 API: ${name}`, args),
    apiResponse: (name, ...result) => write('debug', `✅ API 响应: ${name}`, result),
    apiError: (name, ...error) => write('error', `❌ API 错误: ${name}`, error),
    action: (name, ...args) => write('info', `👆 用户操作: ${name}`, args),
    state: (name, ...value) => write('debug', `📊 状态变化: ${name}`, value),
  };
}

export const appLogger = createLogger('App');
export const aiLogger = createLogger('AI');
export const apiLogger = createLogger('API');

// ESC [ parameters intermediates final, as terminals emit them; also a shell's window title
// (ESC ] … BEL or ESC \\), character-set choices (ESC ( B) and the short ESC sequences.
const ANSI_PATTERN = /\u001b(?:\[[0-9;?]*[ -/]*[@-~]|\][^\u0007\u001b]*(?:\u0007|\u001b\\)|[()][0-9A-Za-z]|[=>78DEHMNOZc])/g;

/** The text without terminal escape sequences. */
export function stripAnsi(text: string): string {
  return text.replace(ANSI_PATTERN, '');
}

/** A level for a line of plain text, from the words it holds. */
export function guessLogLevel(text: string): LogLevel {
  const lower = text.toLowerCase();
  if (['error', '失败', 'fatal', 'exception'].some((w) => lower.includes(w))) return 'error';
  if (['warn', '警告'].some((w) => lower.includes(w))) return 'warn';
  if (lower.includes('debug')) return 'debug';
  return 'info';
}

export interface ExternalLogOptions {
  timestamp?: Date;
  level?: LogLevel;
  source?: LogSource;
  args?: unknown[];
}

/** Adds a line from outside the loggers (the core's lines); blank lines add nothing. The level setting does not filter these. */
export function appendExternalLog(
  module: string,
  text: string,
  options: ExternalLogOptions = {},
  store: LogStore = logStore,
): void {
  const message = stripAnsi(text).trim();
  if (!message) return;
  store.add({
    timestamp: options.timestamp ?? new Date(),
    level: options.level ?? guessLogLevel(message),
    source: options.source ?? 'runtime',
    module,
    message,
    args: options.args ?? [],
  });
}

/** Stores a level under "LOG_LEVEL" without checking it (developer console). */
export function setLogLevel(level: string): void {
  try {
    globalThis.localStorage?.setItem(LOG_LEVEL_KEY, level);
  } catch {
    // Storage may be unavailable; the console line still confirms the request.
  }
  console.log(`%c日志级别已设置为: ${level}`, 'color: #4ade80; font-weight: bold');
}

declare global {
  interface Window {
    setLogLevel?: (level: string) => void;
    logStore?: LogStore;
  }
}

if (typeof window !== 'undefined') {
  window.setLogLevel = setLogLevel;
  window.logStore = logStore;
}

console.log('%c维克澜 Vexlan 日志已启用', 'color: #d02e28; font-weight: bold; font-size: 14px');
console.log(
  '%c使用 setLogLevel("debug"|"info"|"warn"|"error") 设置日志级别',
  'color: #888; font-size: 12px',
);

/** The two console lines written when the interface's root starts. */
export function printStartBanner(): void {
  console.log(
    '%c维克澜 Vexlan 启动',
    'background: linear-gradient(135deg, #d02e28 0%, #8f1d1a 100%); color: white; font-size: 16px; padding: 8px 16px; border-radius: 4px; font-weight: bold;',
  );
  console.log(
    '%c提示: 打开开发者工具 (Cmd+Option+I / Ctrl+Shift+I) 可以查看详细日志',
    'color: #888; font-size: 12px;',
  );
}
