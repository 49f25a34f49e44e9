import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { listen } from '../../lib/bridge';
import { logStore, type LogEntry } from '../../lib/logger';
import {
  readTerminalTranscript,
  replaceTerminalTranscript,
  TERMINAL_TRANSCRIPT_KEY,
} from '../../lib/terminalTranscript';
import { installFakeCore, type FakeCore } from '../../testing/fakeCore';
import { startLogBridge } from '../logBridge';

vi.mock('../../lib/bridge', async (importOriginal) =>
  (await import('../../testing/bridgeMock')).mockedBridge(importOriginal),
);

let core: FakeCore;
let stop: (() => void) | null = null;

const flush = () => act(async () => {
  await new Promise((resolve) => setTimeout(resolve, 0));
});

// The bridged lines, without the facade's own call lines.
function entries(): Pick<LogEntry, 'module' | 'source' | 'message'>[] {
  return logStore
    .getAll()
    .filter((e) => e.source !== 'frontend')
    .map(({ module, source, message }) => ({ module, source, message }));
}

async function start() {
  stop = startLogBridge();
  await flush();
}

beforeEach(() => {
  core = installFakeCore();
  core.command('get_logs', () => []);
  logStore.clear();
  sessionStorage.clear();
});

afterEach(() => {
  stop?.();
  stop = null;
});

describe('first fetch of the core logs', () => {
  it('asks for 200 lines and files each line under a module by its words', async () => {
    core.command('get_logs', () => [
      '[2026-05-07 10:00:00] [安装] Node.js 下载完成',
      '[2026-05-07 10:00:01] [服务] 正在启动 Gateway',
      'gateway listening on 18789',
      'Gateway ready',
      '\u001b[32mplain line\u001b[0m',
      '   ',
    ]);
    await start();

    expect(core.calls('get_logs')).toEqual([{ lines: 200 }]);
    expect(entries()).toEqual([
      { module: 'Installer', source: 'runtime', message: '[2026-05-07 10:00:00] [安装] Node.js 下载完成' },
      { module: 'Service', source: 'runtime', message: '[2026-05-07 10:00:01] [服务] 正在启动 Gateway' },
      { module: 'Service', source: 'runtime', message: 'gateway listening on 18789' },
      { module: 'Runtime', source: 'runtime', message: 'Gateway ready' },
      { module: 'Runtime', source: 'runtime', message: 'plain line' },
    ]);
  });

  it('ignores a failed fetch', async () => {
    // get_logs is not a command of the core yet: it fails as unknown.
    core = installFakeCore();
    await start();
    expect(entries()).toEqual([]);
    expect(core.listenerCount('service:log')).toBe(1);
  });

  it('drops lines that arrive after the bridge stopped', async () => {
    let answer: (lines: string[]) => void = () => {};
    core.command('get_logs', () => new Promise((resolve) => (answer = resolve)));
    stop = startLogBridge();
    stop();
    answer(['late line']);
    await flush();
    expect(entries()).toEqual([]);
  });
});

describe('operation log events', () => {
  const cases = [
    { name: 'batched lines keep only non-empty texts', payload: { line: null, lines: ['', 'real line'] }, want: ['real line'] },
    { name: 'one line', payload: { line: '[安装] ✓ 完成', lines: null }, want: ['[安装] ✓ 完成'] },
    { name: 'a list wins over line', payload: { line: 'ignored', lines: ['a', 'b'] }, want: ['a', 'b'] },
    { name: 'an empty line', payload: { line: '', lines: null }, want: [] },
    { name: 'no payload', payload: null, want: [] },
    { name: 'lines that are not texts', payload: { lines: [1, null, 'ok'] }, want: ['ok'] },
  ];

  for (const [event, module, source] of [
    ['installer:log', 'Installer', 'installer'],
    ['service:log', 'Service', 'service'],
  ] as const) {
    it.each(cases)(`${event}: $name`, async ({ payload, want }) => {
      await start();
      core.emit(event, payload);
      expect(entries()).toEqual(want.map((message) => ({ module, source, message })));
    });
  }
});

describe('terminal events', () => {
  const terminalMessages = () => logStore.getAll().filter((e) => e.source === 'terminal').map((e) => e.message);

  const cases: { name: string; events: [string, unknown][]; want: string[] }[] = [
    {
      name: 'a line split across pieces becomes one entry',
      events: [
        ['terminal:data', { session_id: 's1', data: '$ openclaw gate' }],
        ['terminal:data', { session_id: 's1', data: 'way status\nnext' }],
      ],
      want: ['$ openclaw gateway status'],
    },
    {
      name: 'a line feed opening the next piece ends the held line',
      events: [
        ['terminal:data', { session_id: 's1', data: 'first' }],
        ['terminal:data', { session_id: 's1', data: '\nsecond' }],
      ],
      want: ['first'],
    },
    {
      name: 'carriage returns end lines, alone or before a line feed',
      events: [['terminal:data', { session_id: 's1', data: '10%\r50%\r\ndone\r\n' }]],
      want: ['10%', '50%', 'done'],
    },
    {
      name: 'escape sequences are removed, also when split across pieces',
      events: [
        ['terminal:data', { session_id: 's1', data: '\u001b[1;3' }],
        ['terminal:data', { session_id: 's1', data: '2mError: boom\u001b[0m\n' }],
      ],
      want: ['Error: boom'],
    },
    {
      name: 'chunks are taken in order, blank lines dropped',
      events: [['terminal:data', { session_id: 's1', chunks: ['a\n', '', '   \n', 'b\n'], data: 'ignored\n' }]],
      want: ['a', 'b'],
    },
    {
      name: 'a payload without session id is ignored',
      events: [['terminal:data', { data: 'orphan\n' }]],
      want: [],
    },
    {
      name: 'sessions hold their partial lines apart',
      events: [
        ['terminal:data', { session_id: 'a', data: 'alpha ' }],
        ['terminal:data', { session_id: 'b', data: 'beta ' }],
        ['terminal:data', { session_id: 'a', data: 'one\n' }],
        ['terminal:data', { session_id: 'b', data: 'two\n' }],
      ],
      want: ['alpha one', 'beta two'],
    },
    {
      name: 'exit adds the held line as the last entry, once',
      events: [
        ['terminal:data', { session_id: 's1', data: 'line\nprompt $ ' }],
        ['terminal:exit', { session_id: 's1', exit_code: 0 }],
        ['terminal:exit', { session_id: 's1', exit_code: 0 }],
      ],
      want: ['line', 'prompt $'],
    },
    {
      name: 'exit of another session leaves the held line alone',
      events: [
        ['terminal:data', { session_id: 's1', data: 'held' }],
        ['terminal:exit', { session_id: 's2', exit_code: 1 }],
      ],
      want: [],
    },
  ];

  it.each(cases)('$name', async ({ events, want }) => {
    await start();
    for (const [event, payload] of events) core.emit(event, payload);
    expect(terminalMessages()).toEqual(want);
    expect(logStore.getAll().every((e) => e.source !== 'terminal' || e.module === 'Terminal')).toBe(true);
  });

  it('guesses the level of terminal lines', async () => {
    await start();
    core.emit('terminal:data', { session_id: 's1', data: 'npm WARN deprecated\ninstall 失败\nok\n' });
    expect(logStore.getAll().filter((e) => e.source === 'terminal').map((e) => e.level)).toEqual([
      'warn',
      'error',
      'info',
    ]);
  });

  it('appends the raw pieces to the terminal transcript', async () => {
    await start();
    replaceTerminalTranscript('before|');
    core.emit('terminal:data', { session_id: 's1', chunks: ['\u001b[32mgreen\u001b[0m', '\r\n'] });
    core.emit('terminal:data', { data: 'no session' });
    expect(readTerminalTranscript()).toBe('before|\u001b[32mgreen\u001b[0m\r\n');
    expect(sessionStorage.getItem(TERMINAL_TRANSCRIPT_KEY)).toBe(readTerminalTranscript());
  });

  it('flushes held lines and unsubscribes when it stops', async () => {
    await start();
    core.emit('terminal:data', { session_id: 's1', data: 'unfinished' });
    stop?.();
    stop = null;
    expect(terminalMessages()).toEqual(['unfinished']);
    for (const event of ['service:log', 'installer:log', 'terminal:data', 'terminal:exit']) {
      expect(core.listenerCount(event)).toBe(0);
    }
  });
});

it('cancels a subscription confirmed after the bridge stopped', async () => {
  const unlisten = vi.fn();
  let confirm: () => void = () => {};
  vi.mocked(listen).mockImplementation(
    () => new Promise((resolve) => (confirm = () => resolve(unlisten))),
  );
  const stopNow = startLogBridge();
  stopNow();
  confirm();
  await flush();
  expect(unlisten).toHaveBeenCalled();
});
