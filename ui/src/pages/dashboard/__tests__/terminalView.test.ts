import { describe, expect, it, vi } from 'vitest';

import {
  CURSOR_BLINK_MS,
  orderedInput,
  renderedText,
  restCursorWhenIdle,
  terminalExitLine,
  terminalInitFailedLine,
  textAfterOverlap,
} from '../terminalView';

/** A view whose buffer holds `lines`, with the cursor at `cursor` (row, column). */
function viewOf(lines: string[], cursor: [number, number] = [lines.length - 1, lines[lines.length - 1].length]) {
  return {
    buffer: {
      active: {
        length: lines.length,
        baseY: 0,
        cursorY: cursor[0],
        cursorX: cursor[1],
        getLine: (i: number) => ({
          translateToString: (trimRight?: boolean, start = 0, end = lines[i].length) => {
            const cells = lines[i].padEnd(end).slice(start, end);
            return trimRight ? cells.replace(/\s+$/, '') : cells;
          },
        }),
      },
    },
  } as never;
}

describe('status lines', () => {
  const cases = [
    { code: 2, want: '[Vexlan] 终端已退出，退出码 2' },
    { code: 0, want: '[Vexlan] 终端已退出，退出码 0' },
    { code: null, want: '[Vexlan] 终端已退出' },
    { code: undefined, want: '[Vexlan] 终端已退出' },
  ];
  it.each(cases)('exit code $code', ({ code, want }) => {
    expect(terminalExitLine(code)).toBe(want);
  });

  it('names the creation failure', () => {
    expect(terminalInitFailedLine('创建终端 PTY 失败: boom')).toBe('[Vexlan] 终端初始化失败: 创建终端 PTY 失败: boom');
  });
});

describe('renderedText', () => {
  const cases = [
    {
      name: 'trailing blanks and empty lines below the cursor go',
      lines: ['$ ls   ', 'a.txt', '', '   ', ''],
      cursor: [1, 5] as [number, number],
      want: '$ ls\r\na.txt',
    },
    { name: 'inner empty lines stay', lines: ['one', '', 'two'], cursor: [2, 3] as [number, number], want: 'one\r\n\r\ntwo' },
    { name: 'an empty view', lines: ['', ''], cursor: [0, 0] as [number, number], want: '' },
    { name: 'Chinese text', lines: ['你好  ', '$'], cursor: [1, 1] as [number, number], want: '你好\r\n$' },
    // After Enter the cursor waits on an empty line: output printed later must start there.
    {
      name: 'the cursor on an empty line after the text',
      lines: ['$ sleep 2; echo later', '', ''],
      cursor: [1, 0] as [number, number],
      want: '$ sleep 2; echo later\r\n',
    },
    { name: 'blanks before the cursor stay', lines: ['out', '$ ', ''], cursor: [1, 2] as [number, number], want: 'out\r\n$ ' },
    {
      name: 'text after the cursor stays',
      lines: ['$ echo abc', ''],
      cursor: [0, 4] as [number, number],
      want: '$ echo abc',
    },
  ];
  it.each(cases)('$name', ({ lines, cursor, want }) => {
    expect(renderedText(viewOf(lines, cursor))).toBe(want);
  });
});

describe('orderedInput', () => {
  it('sends one write at a time, in order, joining what was typed meanwhile', async () => {
    const sent: string[] = [];
    const settle: (() => void)[] = [];
    const type = orderedInput(
      (data) =>
        new Promise<void>((resolve) => {
          sent.push(data);
          settle.push(resolve);
        }),
    );
    type('l');
    type('s');
    type('\r');
    expect(sent).toEqual(['l']);
    settle.shift()!();
    await Promise.resolve();
    await Promise.resolve();
    expect(sent).toEqual(['l', 's\r']);
    settle.shift()!();
    await new Promise((r) => setTimeout(r, 0));
    type('x');
    expect(sent).toEqual(['l', 's\r', 'x']);
  });

  it('goes on after a failed write', async () => {
    const sent: string[] = [];
    let first = true;
    const type = orderedInput(async (data) => {
      sent.push(data);
      if (first) {
        first = false;
        throw new Error('gone');
      }
    });
    type('a');
    type('b');
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(['a', 'b']);
  });
});

describe('textAfterOverlap', () => {
  const cases = [
    { name: 'the prompt in both', shown: 'banner\r\nvx$ ', pending: 'vx$ ', want: '' },
    { name: 'partly new', shown: 'a\r\nvx$ ', pending: 'vx$ ls\r\n', want: 'ls\r\n' },
    { name: 'nothing shared', shown: 'abc', pending: 'xyz', want: 'xyz' },
    { name: 'nothing shown', shown: '', pending: 'xyz', want: 'xyz' },
    { name: 'nothing pending', shown: 'abc', pending: '', want: '' },
    { name: 'pending longer than shown', shown: 'ab', pending: 'abcd', want: 'cd' },
    { name: 'repeats inside the overlap', shown: 'xaaa', pending: 'aaab', want: 'b' },
    { name: 'a shorter border', shown: 'abab', pending: 'ababab', want: 'ab' },
    { name: 'Chinese', shown: '终端输出你好', pending: '你好世界', want: '世界' },
  ];
  it.each(cases)('$name', ({ shown, pending, want }) => {
    expect(textAfterOverlap(shown, pending)).toBe(want);
  });

  it('is linear on long texts', () => {
    const long = 'a'.repeat(1_000_000);
    expect(textAfterOverlap(long, long + 'b')).toBe('b');
  });
});

describe('restCursorWhenIdle', () => {
  /** A panel with its view's input field, an observer the test reports through and the window's visibility. */
  function setUp() {
    vi.useFakeTimers();
    const observer = { report: (_entries: { isIntersecting: boolean }[]) => {}, disconnected: false };
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(callback: typeof observer.report) {
          observer.report = callback;
        }
        observe() {}
        disconnect() {
          observer.disconnected = true;
        }
      },
    );
    const page = { visibility: 'visible' as DocumentVisibilityState };
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => page.visibility);
    const container = document.createElement('div');
    const textarea = document.createElement('textarea');
    const other = document.createElement('input');
    container.append(textarea);
    document.body.append(container, other);
    const scroll = (inView: boolean) => observer.report([{ isIntersecting: inView }]);
    const setVisibility = (visibility: DocumentVisibilityState) => {
      page.visibility = visibility;
      document.dispatchEvent(new Event('visibilitychange'));
    };
    /** Whether the cursor changes over two blinks. */
    const blinking = () => {
      const seen = new Set<boolean>();
      for (let i = 0; i < 3; i += 1) {
        seen.add(container.hasAttribute('data-cursor-off'));
        vi.advanceTimersByTime(CURSOR_BLINK_MS);
      }
      return seen.size > 1;
    };
    const tearDown = () => {
      container.remove();
      other.remove();
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
      vi.useRealTimers();
    };
    return { observer, scroll, container, textarea, other, setVisibility, blinking, tearDown };
  }

  it('blinks only while focused, in view and shown, and stops with the panel', () => {
    const { observer, scroll, container, textarea, setVisibility, blinking, tearDown } = setUp();
    const { stop } = restCursorWhenIdle({ textarea, focus: () => textarea.focus() }, container);
    expect(blinking()).toBe(false);
    textarea.focus();
    expect(blinking()).toBe(true);
    scroll(false);
    expect(blinking()).toBe(false);
    expect(container.hasAttribute('data-cursor-off')).toBe(false);
    scroll(true);
    expect(blinking()).toBe(true);
    setVisibility('hidden');
    expect(blinking()).toBe(false);
    setVisibility('visible');
    expect(blinking()).toBe(true);
    textarea.blur();
    expect(blinking()).toBe(false);
    textarea.focus();

    stop();
    expect(observer.disconnected).toBe(true);
    expect(blinking()).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
    tearDown();
  });

  const unseen = [
    { name: 'panel out of view', hide: 'out of view', show: 'in view' },
    { name: 'window hidden', hide: 'hidden', show: 'visible' },
  ] as const;

  it.each(unseen)('gives up the focus while unseen and takes it back when seen again: $name', ({ hide, show }) => {
    const { scroll, container, textarea, other, setVisibility, tearDown } = setUp();
    const change = (to: string) => {
      if (to === 'out of view' || to === 'in view') scroll(to === 'in view');
      else setVisibility(to as DocumentVisibilityState);
    };
    const resting = restCursorWhenIdle({ textarea, focus: () => textarea.focus() }, container);
    textarea.focus();
    change(hide);
    expect(document.activeElement).not.toBe(textarea);
    change(show);
    expect(document.activeElement).toBe(textarea);

    // The panel's own request while unseen (once its session is up) waits until it is seen.
    change(hide);
    resting.focus();
    expect(document.activeElement).not.toBe(textarea);
    change(show);
    expect(document.activeElement).toBe(textarea);

    // Something the user focused meanwhile keeps the focus.
    change(hide);
    other.focus();
    change(show);
    expect(document.activeElement).toBe(other);

    // A view that had no focus when it left does not take it when it comes back.
    other.blur();
    change(hide);
    change(show);
    expect(document.activeElement).toBe(document.body);
    resting.stop();
    tearDown();
  });

  it('never refuses a focus given from outside, even while unseen', () => {
    const { scroll, container, textarea, tearDown } = setUp();
    const resting = restCursorWhenIdle({ textarea, focus: () => textarea.focus() }, container);
    scroll(false);
    textarea.focus();
    expect(document.activeElement).toBe(textarea);
    resting.stop();
    tearDown();
  });
});
