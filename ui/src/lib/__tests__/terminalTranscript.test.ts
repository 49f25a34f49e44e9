import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { keepTail, TERMINAL_TRANSCRIPT_KEY, TERMINAL_TRANSCRIPT_LIMIT } from '../terminalTranscript';

type Store = typeof import('../terminalTranscript');

/** A fresh copy of the store module, as loaded when the interface starts. */
async function startStore(): Promise<Store> {
  vi.resetModules();
  return import('../terminalTranscript');
}

beforeEach(() => {
  sessionStorage.clear();
});

afterEach(() => {
  sessionStorage.clear();
});

describe('keepTail', () => {
  const cases = [
    { name: 'short text stays', text: 'abc', limit: 5, want: 'abc' },
    { name: 'exact length stays', text: 'abcde', limit: 5, want: 'abcde' },
    { name: 'keeps the end', text: 'abcdefg', limit: 3, want: 'efg' },
    { name: 'Chinese text', text: '维克澜终端输出', limit: 4, want: '终端输出' },
    // "😀" is two code units; cutting between them would leave a lone half.
    { name: 'never starts inside a pair', text: 'a😀b', limit: 2, want: 'b' },
    { name: 'keeps a whole pair', text: 'a😀b', limit: 3, want: '😀b' },
  ];
  it.each(cases)('$name', ({ text, limit, want }) => {
    expect(keepTail(text, limit)).toBe(want);
  });
});

describe('the transcript store', () => {
  it('is loaded once from storage when the interface starts', async () => {
    sessionStorage.setItem(TERMINAL_TRANSCRIPT_KEY, 'earlier screen\r\n');
    const store = await startStore();
    expect(store.readTerminalTranscript()).toBe('earlier screen\r\n');
    sessionStorage.setItem(TERMINAL_TRANSCRIPT_KEY, 'changed behind its back');
    expect(store.readTerminalTranscript()).toBe('earlier screen\r\n');
  });

  it('starts empty without a stored text or when reading fails', async () => {
    expect((await startStore()).readTerminalTranscript()).toBe('');
    sessionStorage.setItem(TERMINAL_TRANSCRIPT_KEY, 'unreadable');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect((await startStore()).readTerminalTranscript()).toBe('');
  });

  it('appends pieces, ignores empty ones and keeps a copy in storage', async () => {
    const store = await startStore();
    store.appendTerminalTranscript('$ ls\r\n');
    store.appendTerminalTranscript('');
    store.appendTerminalTranscript('a.txt\r\n');
    expect(store.readTerminalTranscript()).toBe('$ ls\r\na.txt\r\n');
    expect(sessionStorage.getItem(TERMINAL_TRANSCRIPT_KEY)).toBe('$ ls\r\na.txt\r\n');
  });

  it('keeps only the last 4,194,304 characters on append and replace', async () => {
    const store = await startStore();
    store.replaceTerminalTranscript('x'.repeat(TERMINAL_TRANSCRIPT_LIMIT - 2));
    store.appendTerminalTranscript('head-tail');
    const kept = store.readTerminalTranscript();
    expect(kept).toHaveLength(TERMINAL_TRANSCRIPT_LIMIT);
    expect(kept.endsWith('xhead-tail')).toBe(true);

    store.replaceTerminalTranscript('ab' + 'y'.repeat(TERMINAL_TRANSCRIPT_LIMIT - 1));
    expect(store.readTerminalTranscript()).toBe('b' + 'y'.repeat(TERMINAL_TRANSCRIPT_LIMIT - 1));
    expect(sessionStorage.getItem(TERMINAL_TRANSCRIPT_KEY)).toBe(store.readTerminalTranscript());
  });

  it('goes on growing in memory once storage refuses writes', async () => {
    const store = await startStore();
    store.appendTerminalTranscript('stored|');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => store.appendTerminalTranscript('memory only|')).not.toThrow();
    store.appendTerminalTranscript('more');
    expect(store.readTerminalTranscript()).toBe('stored|memory only|more');
    expect(() => store.replaceTerminalTranscript('screen')).not.toThrow();
    expect(store.readTerminalTranscript()).toBe('screen');
  });
});
