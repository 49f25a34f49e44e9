import { afterEach, describe, expect, it, vi } from 'vitest';

import {
  appendTerminalTranscript,
  keepTail,
  TERMINAL_TRANSCRIPT_KEY,
  TERMINAL_TRANSCRIPT_LIMIT,
} from '../terminalTranscript';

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

describe('appendTerminalTranscript', () => {
  it('appends pieces and ignores empty ones', () => {
    appendTerminalTranscript('$ ls\r\n');
    appendTerminalTranscript('');
    appendTerminalTranscript('a.txt\r\n');
    expect(sessionStorage.getItem(TERMINAL_TRANSCRIPT_KEY)).toBe('$ ls\r\na.txt\r\n');
  });

  it('keeps only the last 4,194,304 characters', () => {
    sessionStorage.setItem(TERMINAL_TRANSCRIPT_KEY, 'x'.repeat(TERMINAL_TRANSCRIPT_LIMIT - 2));
    appendTerminalTranscript('head-tail');
    const stored = sessionStorage.getItem(TERMINAL_TRANSCRIPT_KEY)!;
    expect(stored).toHaveLength(TERMINAL_TRANSCRIPT_LIMIT);
    expect(stored.endsWith('xhead-tail')).toBe(true);
  });

  it('ignores a storage that refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => appendTerminalTranscript('piece')).not.toThrow();
  });
});
