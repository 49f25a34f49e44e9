import { beforeEach, describe, expect, it, vi } from 'vitest';

import {
  appendExternalLog,
  createLogger,
  formatLogTime,
  guessLogLevel,
  LogStore,
  logStore,
  stripAnsi,
  type LogLevel,
} from '../logger';

function entry(message: string) {
  return { timestamp: new Date(), level: 'info' as const, source: 'frontend' as const, module: 'Test', message, args: [] };
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('LogStore', () => {
  it('keeps the newest 500 entries and never reuses an id', () => {
    const store = new LogStore();
    for (let i = 1; i <= 501; i++) store.add(entry(`line ${i}`));
    const all = store.getAll();
    expect(all).toHaveLength(500);
    expect(all[0].id).toBe(2);
    expect(all[0].message).toBe('line 2');
    expect(all.at(-1)!.id).toBe(501);

    store.clear();
    expect(store.getAll()).toEqual([]);
    store.add(entry('after clear'));
    expect(store.getAll().map((e) => e.id)).toEqual([502]);
  });

  it('replaces an id the entry carried', () => {
    const store = new LogStore();
    store.add({ ...entry('a'), id: 99 });
    expect(store.getAll()[0].id).toBe(1);
  });

  it('hands out snapshots that later changes leave alone', () => {
    const store = new LogStore();
    store.add(entry('a'));
    const snapshot = store.getAll();
    store.add(entry('b'));
    store.clear();
    expect(snapshot.map((e) => e.message)).toEqual(['a']);
  });

  it('calls listeners in subscription order on add and clear until they unsubscribe', () => {
    const store = new LogStore();
    const calls: string[] = [];
    const stopFirst = store.subscribe(() => calls.push('first'));
    store.subscribe(() => calls.push('second'));
    store.add(entry('a'));
    store.clear();
    stopFirst();
    store.add(entry('b'));
    expect(calls).toEqual(['first', 'second', 'first', 'second', 'second']);
  });
});

describe('stripAnsi', () => {
  const cases = [
    { name: 'colour codes', input: '\u001b[31m红色\u001b[0m 文本', want: '红色 文本' },
    { name: 'bold with several parameters', input: '\u001b[1;32;40mok\u001b[m', want: 'ok' },
    { name: 'private mode', input: '\u001b[?25lhidden cursor\u001b[?25h', want: 'hidden cursor' },
    { name: 'cursor moves and erase', input: 'a\u001b[2Kb\u001b[10;5Hc', want: 'abc' },
    { name: 'intermediate byte', input: 'x\u001b[0 qy', want: 'xy' },
    { name: 'bracketed paste mode', input: '\u001b[?2004hroot@host:~$ ls\u001b[?2004l', want: 'root@host:~$ ls' },
    { name: 'window title of a prompt', input: '\u001b]0;root@host: ~\u0007root@host:~$ ', want: 'root@host:~$ ' },
    { name: 'title ended by ESC backslash', input: '\u001b]2;t\u001b\\ok', want: 'ok' },
    { name: 'character set and keypad modes', input: '\u001b(B\u001b=a\u001b>b', want: 'ab' },
    { name: 'plain text untouched', input: '[服务] 已启动 [ok]', want: '[服务] 已启动 [ok]' },
  ];
  it.each(cases)('$name', ({ input, want }) => {
    expect(stripAnsi(input)).toBe(want);
  });
});

describe('guessLogLevel', () => {
  const cases: { input: string; want: LogLevel }[] = [
    { input: 'Gateway ERROR: bind failed', want: 'error' },
    { input: 'an Error occurred', want: 'error' },
    { input: '[服务] 启动失败', want: 'error' },
    { input: 'fatal: not a git repository', want: 'error' },
    { input: 'Unhandled Exception in worker', want: 'error' },
    { input: 'request failed', want: 'info' },
    { input: 'WARNING: deprecated flag', want: 'warn' },
    { input: '警告：磁盘空间不足', want: 'warn' },
    { input: '[debug] connecting', want: 'debug' },
    { input: 'gateway listening on 18789', want: 'info' },
    { input: 'warn: retrying after error', want: 'error' },
  ];
  it.each(cases)('$input → $want', ({ input, want }) => {
    expect(guessLogLevel(input)).toBe(want);
  });
});

describe('appendExternalLog', () => {
  it('adds nothing for a line of escapes and blanks', () => {
    const store = new LogStore();
    appendExternalLog('Service', ' \u001b[32m \u001b[0m\t\n', {}, store);
    expect(store.getAll()).toEqual([]);
  });

  it('cleans the text and fills the defaults', () => {
    const store = new LogStore();
    appendExternalLog('Installer', '  \u001b[31m[安装] 下载失败\u001b[0m  ', {}, store);
    const [e] = store.getAll();
    expect(e).toMatchObject({ module: 'Installer', message: '[安装] 下载失败', level: 'error', source: 'runtime', args: [] });
    expect(e.timestamp).toBeInstanceOf(Date);
  });

  it('takes the given options', () => {
    const store = new LogStore();
    const timestamp = new Date(2026, 0, 2, 3, 4, 5);
    appendExternalLog('Terminal', 'error text', { timestamp, level: 'info', source: 'terminal', args: [1] }, store);
    expect(store.getAll()[0]).toMatchObject({ timestamp, level: 'info', source: 'terminal', args: [1] });
  });

  it('is not filtered by the level setting', () => {
    localStorage.setItem('LOG_LEVEL', 'error');
    const store = new LogStore();
    appendExternalLog('Service', 'debug line', {}, store);
    expect(store.getAll()).toHaveLength(1);
  });
});

describe('Logger', () => {
  it('skips levels below the setting', () => {
    localStorage.setItem('LOG_LEVEL', 'warn');
    const store = new LogStore();
    const log = createLogger('App', store);
    log.debug('d');
    log.info('i');
    log.apiCall('get_logs');
    log.warn('w');
    log.error('e');
    expect(store.getAll().map((e) => e.message)).toEqual(['w', 'e']);
    expect(console.log).not.toHaveBeenCalled();
  });

  it('lets every level pass when the setting is not a level name', () => {
    localStorage.setItem('LOG_LEVEL', 'verbose');
    const store = new LogStore();
    createLogger('App', store).debug('d');
    expect(store.getAll()).toHaveLength(1);
  });

  it('reads the setting again at every call', () => {
    const store = new LogStore();
    const log = createLogger('App', store);
    log.info('before');
    localStorage.setItem('LOG_LEVEL', 'error');
    log.info('after');
    expect(store.getAll().map((e) => e.message)).toEqual(['before']);
  });

  it('writes frontend entries with the helpers prefixes and args', () => {
    const store = new LogStore();
    const log = createLogger('AI', store);
    log.action('页面切换', { from: 'dashboard', to: 'logs' });
    log.state('ready', true);
    log.apiError('get_config', '读取配置文件失败');
    expect(store.getAll().map(({ level, source, module, message, args }) => ({ level, source, module, message, args }))).toEqual([
      { level: 'info', source: 'frontend', module: 'AI', message: '👆 用户操作: 页面切换', args: [{ from: 'dashboard', to: 'logs' }] },
      { level: 'debug', source: 'frontend', module: 'AI', message: '📊 状态变化: ready', args: [true] },
      { level: 'error', source: 'frontend', module: 'AI', message: '❌ API 错误: get_config', args: ['读取配置文件失败'] },
    ]);
  });

  it('prints through the console channel of the level with styled pieces', () => {
    const store = new LogStore();
    const log = createLogger('Service', store);
    log.error('坏了', 42);
    log.warn('小心');
    log.info('好');
    const [format, timeStyle, moduleStyle, plain, messageStyle, extra] = vi.mocked(console.error).mock.calls[0];
    expect(format).toMatch(/^%c\d\d:\d\d:\d\d\.\d{3}%c \[Service\]%c %c坏了$/);
    expect([timeStyle, moduleStyle, plain, messageStyle, extra]).toEqual([
      'color: #666',
      'color: #60a5fa; font-weight: bold',
      '',
      'color: #f87171; font-weight: bold',
      42,
    ]);
    expect(console.warn).toHaveBeenCalledTimes(1);
    expect(console.log).toHaveBeenCalledTimes(1);
  });

  it('formats the time with milliseconds', () => {
    expect(formatLogTime(new Date(2026, 4, 7, 14, 3, 7, 42))).toBe('14:03:07.042');
  });
});

describe('developer console globals', () => {
  it('exposes the store and stores any level text', () => {
    expect(window.logStore).toBe(logStore);
    window.setLogLevel!('warn');
    expect(localStorage.getItem('LOG_LEVEL')).toBe('warn');
    expect(console.log).toHaveBeenCalledWith('%c日志级别已设置为: warn', 'color: #4ade80; font-weight: bold');
  });
});
