import { afterEach, describe, expect, it, vi } from 'vitest';

import type { LogEntry } from '../../../lib/logger';
import { argsText, copyLine, filterEntries, levelLabel, moduleOptions } from '../aggregate';
import { cutText, foldText, rewriteLineTimes } from '../display';
import { aggregatedExportName, aggregatedExportText, rawExportName, rawExportText } from '../exportText';
import { jsonLogRecordText } from '../jsonRecord';
import { groupRawLines, searchResultEntries, type RawLogEntry } from '../rawEntries';
import { telegramSummary } from '../telegram';
import { toneOf } from '../tone';

function pad(n: number) {
  return String(n).padStart(2, '0');
}
function local(iso: string) {
  const d = new Date(iso);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

describe('JSON log records', () => {
  const cases: { name: string; line: string; want: string | null }[] = [
    {
      name: 'a warn record with a time and a message',
      line: JSON.stringify({ time: '2026-05-07T02:03:04.500Z', _meta: { logLevelName: 'warn' }, message: 'slow reply' }),
      want: `[${local('2026-05-07T02:03:04.500Z')}] [WARN] slow reply`,
    },
    {
      name: 'time from _meta.date, subsystem from member 0',
      line: JSON.stringify({ 0: '{"subsystem":"gateway/ws"}', 1: 'connected', _meta: { date: '2026-05-07T00:00:00Z', logLevelName: 'INFO' } }),
      want: `[${local('2026-05-07T00:00:00Z')}] [INFO] [gateway/ws] connected`,
    },
    {
      name: 'member 2 before member 1, module from _meta.name',
      line: JSON.stringify({ 1: 'first', 2: 'second', _meta: { name: '{"module":"cron"}' } }),
      want: '[cron] second',
    },
    {
      name: 'a non-text member 1 is appended as compact JSON',
      line: JSON.stringify({ message: 'config', 1: { a: 1, b: [2] } }),
      want: 'config {"a":1,"b":[2]}',
    },
    {
      name: 'telegram from the message',
      line: JSON.stringify({ message: '[telegram] [main] starting provider (@bot)' }),
      want: '[telegram] [telegram] [main] starting provider (@bot)',
    },
    {
      name: 'terminal escapes inside the message go',
      line: JSON.stringify({ message: '\u001b[?2004h\u001b[32mready\u001b[0m' }),
      want: 'ready',
    },
    { name: 'neither time nor message', line: JSON.stringify({ 0: 'x', _meta: {} }), want: null },
    { name: 'an array', line: '[1,2]', want: null },
    { name: 'not JSON', line: '{broken', want: null },
    { name: 'plain text', line: '2026-05-07T00:00:00Z ready', want: null },
  ];
  for (const c of cases) {
    it(c.name, () => expect(jsonLogRecordText(c.line)).toBe(c.want));
  }

  it('renders a warn record with the warn tone inside the grouping', () => {
    const line = JSON.stringify({ time: '2026-05-07T02:03:04Z', _meta: { logLevelName: 'warn' }, message: 'slow' });
    const [entry] = groupRawLines('gateway_runtime', [line]);
    expect(entry.tone).toBe('warn');
  });
});

describe('tone rule', () => {
  const cases: [string, string][] = [
    ['2026 [ERROR] boom', 'error'],
    ['启动失败', 'error'],
    ['Unhandled exception', 'error'],
    ['[warn] slow', 'warn'],
    ['deprecation warning here', 'warn'],
    ['[debug] detail', 'debug'],
    ['[ws] <- res ok', 'info'],
    ['[telegram] polling', 'info'],
    ['errors=0 fine', 'error'],
    ['warned before', 'warn'],
    ['debugger attached', 'debug'],
    ['plain line', 'neutral'],
  ];
  it.each(cases)('%s → %s', (text, tone) => expect(toneOf(text)).toBe(tone));
});

describe('grouping raw lines', () => {
  it('groups headers with their continuation lines and keeps JSON records apart', () => {
    const lines = [
      '    orphan continuation',
      '2026-05-07T10:00:00Z Error: boom',
      '    at a (x.js:1:1)',
      '',
      '    at b (x.js:2:2)',
      '',
      '\u001b[31m[2026-05-07 10:00:01] [服务] red\u001b[0m   ',
      '{"message":"json one","time":"2026-05-07T10:00:02Z"}',
      'after json',
      '[gateway]: listening',
      '[ws] connected',
      '[A-Z] upper bracket',
    ];
    const entries = groupRawLines('gateway', lines);
    expect(entries.map((e) => [e.id, e.text])).toEqual([
      ['gateway-0', 'orphan continuation'],
      ['gateway-1', '2026-05-07T10:00:00Z Error: boom\n    at a (x.js:1:1)\n\n    at b (x.js:2:2)'],
      ['gateway-6', '[2026-05-07 10:00:01] [服务] red'],
      ['gateway-7', `[${local('2026-05-07T10:00:02Z')}] json one`],
      ['gateway-8', 'after json'],
      ['gateway-9', '[gateway]: listening'],
      ['gateway-10', '[ws] connected'],
      ['gateway-11', '[A-Z] upper bracket'],
    ]);
    expect(entries[1].tone).toBe('error');
  });

  it('keeps the keys of entries when older lines come in front', () => {
    const newer = groupRawLines('gateway', ['[a] 1', '[a] 2']);
    const merged = groupRawLines('gateway', ['[a] 0', '[a] 1', '[a] 2']);
    expect(merged.slice(1).map((e) => e.key)).toEqual(newer.map((e) => e.key));
  });

  it('shows search entries as JSON records where they are', () => {
    const entries = searchResultEntries('gateway_runtime', ['\u001b[1mplain\u001b[0m', '{"message":"m"}']);
    expect(entries.map((e) => e.text)).toEqual(['plain', 'm']);
  });
});

function raw(text: string, index = 0): RawLogEntry {
  return { id: `r-${index}`, key: `k-${index}`, text, tone: toneOf(text) };
}

describe('Telegram summary', () => {
  it('is absent without Telegram lines', () => {
    expect(telegramSummary([raw('[ws] ok'), raw('[slack] ready')])).toBeNull();
  });

  it('takes each finding from its latest entry, in order, at most four', () => {
    const entries = [
      raw('2026-05-07T10:00:00Z [telegram] skipping group message reason=no-mention (old)', 0),
      raw('2026-05-07T10:00:01Z channels.telegram: invalid config: token missing', 1),
      raw('2026-05-07T10:00:02Z [telegram] skipping group message reason=not-allowed', 2),
      raw('2026-05-07T10:00:03Z [telegram] skipping group message reason=no-mention (new)\n  detail', 3),
      raw('2026-05-07T10:00:04Z config hot reload applied: channels.telegram.groups', 4),
      raw('2026-05-07T10:00:05Z [telegram] [main] starting provider (@one_bot)', 5),
    ];
    const summary = telegramSummary(entries)!;
    expect(summary.windowCount).toBe(6);
    expect(summary.findings.map((f) => f.id)).toEqual([
      'telegram-config-error',
      'telegram-group-not-allowed',
      'telegram-no-mention',
      'telegram-config-hot-reload',
    ]);
    expect(summary.findings[2].evidence).toBe('2026-05-07T10:00:03Z [telegram] skipping group message reason=no-mention (new)');
    expect(summary.findings[0].tone).toBe('error');
  });

  it('names the started providers, four at most, and cuts long evidence', () => {
    const started = ['a', 'b', 'c', 'd', 'e', 'a'].map((n, i) =>
      raw(`[telegram] [acct-${n}] starting provider (@${n}_bot)`, i),
    );
    const long = raw(`[telegram] group policy: allowlist ${'长'.repeat(300)}`, 9);
    const summary = telegramSummary([...started, long])!;
    expect(summary.findings.map((f) => f.id)).toEqual(['telegram-group-not-allowed', 'telegram-provider-started']);
    expect(summary.findings[1].description).toBe(
      '最近看到 5 个 Telegram provider 成功启动：[acct-a] (@a_bot)、[acct-b] (@b_bot)、[acct-c] (@c_bot)、[acct-d] (@d_bot) 等。',
    );
    expect(summary.findings[1].evidence).toBeNull();
    const evidence = summary.findings[0].evidence!;
    expect(Array.from(evidence)).toHaveLength(180);
    expect(evidence.endsWith('长...')).toBe(true);
  });

  it('looks only at the last 800 entries', () => {
    const entries = [raw('[telegram] channels.telegram invalid config'), ...Array.from({ length: 800 }, (_, i) => raw(`[ws] ${i}`, i + 1))];
    expect(telegramSummary(entries)).toBeNull();
  });
});

describe('display', () => {
  const times: [string, string][] = [
    ['2026-05-07T10:00:00Z ready', '[2026-05-07 10:00:00] ready'],
    ['2026-05-07T10:00:00.123+08:00\tready', '[2026-05-07 10:00:00]\tready'],
    ['a\n2026-05-07T10:00:00-0500 b', 'a\n[2026-05-07 10:00:00] b'],
    ['  2026-05-07T10:00:00Z indented', '  2026-05-07T10:00:00Z indented'],
    ['2026-05-07T10:00:00 no zone', '2026-05-07T10:00:00 no zone'],
    ['x 2026-05-07T10:00:00Z later', 'x 2026-05-07T10:00:00Z later'],
  ];
  it.each(times)('rewrites %j', (text, want) => expect(rewriteLineTimes(text)).toBe(want));

  it('folds past six lines or 280 characters, counting characters', () => {
    expect(foldText('a\nb\nc\nd\ne\nf')).toEqual({ foldable: false, short: 'a\nb\nc\nd\ne\nf' });
    expect(foldText('1\n2\n3\n4\n5\n6   \n7')).toEqual({ foldable: true, short: '1\n2\n3\n4\n5\n6...' });
    const chinese = '日'.repeat(281);
    expect(foldText('日'.repeat(280)).foldable).toBe(false);
    expect(foldText(chinese).short).toBe(`${'日'.repeat(280)}...`);
    const emoji = '🦞'.repeat(300);
    expect(Array.from(foldText(emoji).short)).toHaveLength(283);
    expect(cutText('abc', 180)).toBe('abc');
  });
});

function entry(over: Partial<LogEntry>): LogEntry {
  return {
    id: 1,
    timestamp: new Date(2026, 4, 7, 9, 5, 3),
    level: 'info',
    source: 'frontend',
    module: 'App',
    message: 'hello',
    args: [],
    ...over,
  };
}

describe('aggregated view', () => {
  const entries = [
    entry({ id: 1, module: 'App', message: 'Started' }),
    entry({ id: 2, module: 'Service', level: 'error', message: 'gateway down', args: [{ code: 'EADDRINUSE' }] }),
    entry({ id: 3, module: 'API', level: 'debug', message: 'call' }),
  ];
  it('filters by level, module and keyword over module, message and arguments', () => {
    expect(filterEntries(entries, 'all', 'all', '').map((e) => e.id)).toEqual([1, 2, 3]);
    expect(filterEntries(entries, 'error', 'all', '').map((e) => e.id)).toEqual([2]);
    expect(filterEntries(entries, 'all', 'API', '').map((e) => e.id)).toEqual([3]);
    expect(filterEntries(entries, 'all', 'all', ' eaddrinuse ').map((e) => e.id)).toEqual([2]);
    expect(filterEntries(entries, 'all', 'all', 'SERVICE').map((e) => e.id)).toEqual([2]);
    expect(moduleOptions(entries)).toEqual(['API', 'App', 'Service']);
  });

  it('labels, copies and shows arguments', () => {
    expect(levelLabel(entry({ message: 'HTTP gateway listening' }))).toBe('OK');
    expect(levelLabel(entry({ level: 'warn', message: 'HTTP gateway slow' }))).toBe('WARN');
    expect(copyLine(entries[1])).toBe('[09:05:03] [ERROR] [前端] [Service] gateway down {\n  "code": "EADDRINUSE"\n}');
    expect(copyLine(entry({ source: 'weird' as LogEntry['source'] }))).toContain('[运行]');
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(argsText(['a', 1, cyclic])).toBe('无法序列化的参数');
  });

  it.each([
    ['a text', ['\u001b[?2004hroot@vm:~# \u001b[0m'], 'root@vm:~# '],
    ['a text inside an object', [{ snapshot: '\u001b]0;title\u0007ok\u001b[31m!' }], '{\n  "snapshot": "ok!"\n}'],
    ['objects and numbers as before', [{ a: 1 }, 2], '{\n  "a": 1\n} 2'],
  ])('arguments without terminal escapes: %s', (_name, args, want) => {
    expect(argsText(args)).toBe(want);
  });
});

describe('export', () => {
  afterEach(() => vi.useRealTimers());
  it('writes one line per entry and the names with the UTC date', () => {
    const text = aggregatedExportText([
      entry({ message: 'one' }),
      entry({ level: 'warn', module: 'Service', message: 'two', args: [{ a: 1 }, 'b'] }),
    ]);
    expect(text).toBe('[09:05:03] [INFO] [App] one\n[09:05:03] [WARN] [Service] two [{"a":1},"b"]');
    const late = new Date('2026-05-07T23:30:00Z');
    expect(aggregatedExportName(late)).toBe('vexlan-logs-2026-05-07.txt');
    expect(rawExportName('gateway.log', late)).toBe('gateway.log-2026-05-07.txt');
    expect(rawExportName(undefined, late)).toBe('raw-log-2026-05-07.txt');
    expect(rawExportText(['a\nb', 'c'])).toBe('a\nb\n\nc');
  });
});
