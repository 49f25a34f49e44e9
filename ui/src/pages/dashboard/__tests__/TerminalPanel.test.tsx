import { act, render } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { listen } from '../../../lib/bridge';
import {
  appendTerminalTranscript,
  readTerminalTranscript,
  replaceTerminalTranscript,
} from '../../../lib/terminalTranscript';
import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import { TerminalPanel } from '../components/TerminalPanel';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

// A stand-in for the xterm.js view: it records what is done to it and shows what was
// written as lines.
const { FakeView, views } = vi.hoisted(() => {
  const views: InstanceType<typeof FakeView>[] = [];
  class FakeView {
    options: unknown;
    written: string[] = [];
    steps: string[] = [];
    cols = 100;
    rows = 24;
    disposed = false;
    private inputHandlers: ((data: string) => void)[] = [];

    constructor(options: unknown) {
      this.options = options;
      views.push(this);
    }
    loadAddon() {}
    open() {
      this.steps.push('open');
    }
    focus() {
      this.steps.push('focus');
    }
    // Like xterm.js, text is in the lines only once parsed; with `parseLater` set, the parsing
    // waits for `parseHeld`.
    parseLater = false;
    private held: [string, (() => void) | undefined][] = [];
    write(text: string, parsed?: () => void) {
      if (this.parseLater) {
        this.held.push([text, parsed]);
        return;
      }
      this.written.push(text);
      parsed?.();
    }
    parseHeld() {
      this.parseLater = false;
      for (const [text, parsed] of this.held.splice(0)) this.write(text, parsed);
    }
    onData(handler: (data: string) => void) {
      this.inputHandlers.push(handler);
      return { dispose: () => (this.inputHandlers = this.inputHandlers.filter((h) => h !== handler)) };
    }
    type(data: string) {
      for (const handler of this.inputHandlers) handler(data);
    }
    dispose() {
      this.disposed = true;
    }
    // The lines written so far, with the cursor after the last character.
    get buffer() {
      const lines = this.written.join('').split('\r\n');
      return {
        active: {
          length: lines.length,
          baseY: 0,
          cursorY: lines.length - 1,
          cursorX: lines[lines.length - 1].length,
          getLine: (i: number) => ({
            translateToString: (trimRight?: boolean, start = 0, end = lines[i].length) => {
              const cells = lines[i].padEnd(end).slice(start, end);
              return trimRight ? cells.replace(/\s+$/, '') : cells;
            },
          }),
        },
      };
    }
  }
  return { FakeView, views };
});

vi.mock('@xterm/xterm', () => ({ Terminal: FakeView }));
vi.mock('@xterm/addon-fit', () => ({
  FitAddon: class {
    fit() {}
  },
}));

const SESSION = 'dashboard-terminal';
let core: FakeCore;

async function flush() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

beforeEach(() => {
  views.length = 0;
  replaceTerminalTranscript('');
  core = installFakeCore();
  core.command('terminal_create_session', (args) => args.sessionId);
  core.command('terminal_get_snapshot', () => 'snapshot text\r\n$ ');
  core.command('terminal_resize', () => null);
  core.command('terminal_write', () => null);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('TerminalPanel', () => {
  it('shows the core snapshot on the first mount, when the transcript is empty', async () => {
    render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    const view = views[0];
    expect(core.calls('terminal_create_session')).toEqual([{ sessionId: SESSION, cols: 100, rows: 24 }]);
    expect(core.calls('terminal_get_snapshot')).toEqual([{ sessionId: SESSION }]);
    expect(core.calls('terminal_resize')).toContainEqual({ sessionId: SESSION, cols: 100, rows: 24 });
    expect(view.written).toEqual(['snapshot text\r\n$ ']);
    expect(view.steps).toEqual(['open', 'focus', 'focus']);
  });

  it('replays the transcript instead of the snapshot when it holds text', async () => {
    replaceTerminalTranscript('earlier screen\r\n$ echo later\r\nlater\r\n');
    render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    expect(views[0].written).toEqual(['earlier screen\r\n$ echo later\r\nlater\r\n']);
    expect(core.calls('terminal_get_snapshot')).toEqual([]);
  });

  it('writes only its own session’s output, and the exit line', async () => {
    render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    const view = views[0];
    view.written = [];
    core.emit('terminal:data', { session_id: 'other', data: 'not mine', chunks: null });
    core.emit('terminal:data', { session_id: SESSION, data: null, chunks: ['a', '', 7, 'b'] });
    core.emit('terminal:data', { session_id: SESSION, data: '', chunks: null });
    core.emit('terminal:exit', { session_id: 'other', exit_code: 1 });
    core.emit('terminal:exit', { session_id: SESSION, exit_code: 2 });
    core.emit('terminal:exit', { session_id: SESSION, exit_code: null });
    expect(view.written).toEqual(['a', 'b', '\r\n[Vexlan] 终端已退出，退出码 2\r\n', '\r\n[Vexlan] 终端已退出\r\n']);
  });

  it('does not show twice what arrives while the snapshot is on its way', async () => {
    let answer: (value: unknown) => void = () => {};
    core.command('terminal_get_snapshot', () => new Promise((resolve) => (answer = resolve)));
    render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    core.emit('terminal:data', { session_id: SESSION, data: 'vx$ ', chunks: null });
    core.emit('terminal:data', { session_id: SESSION, data: 'ls\r\n', chunks: null });
    expect(views[0].written).toEqual([]);
    answer('banner\r\nvx$ ');
    await flush();
    core.emit('terminal:data', { session_id: SESSION, data: 'a.txt', chunks: null });
    expect(views[0].written).toEqual(['banner\r\nvx$ ', 'ls\r\n', 'a.txt']);
  });

  it('does not show twice what the frame put into the transcript during the start', async () => {
    replaceTerminalTranscript('earlier\r\n');
    let answer: (value: unknown) => void = () => {};
    core.command('terminal_create_session', () => new Promise((resolve) => (answer = resolve)));
    render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    // The frame's log bridge appends every event to the transcript as it comes.
    core.emit('terminal:data', { session_id: SESSION, data: 'vx$ ', chunks: null });
    appendTerminalTranscript('vx$ ');
    answer(SESSION);
    await flush();
    core.emit('terminal:data', { session_id: SESSION, data: 'next', chunks: null });
    expect(views[0].written).toEqual(['earlier\r\nvx$ ', 'next']);
  });

  it('reads the transcript only once it listens, so output between the two is not lost', async () => {
    replaceTerminalTranscript('earlier\r\n');
    const late: (() => void)[] = [];
    const listenNow = vi.mocked(listen).getMockImplementation()!;
    vi.mocked(listen).mockImplementation((event, handler) =>
      new Promise((resolve) => late.push(() => resolve(listenNow(event, handler)))),
    );
    render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    // The session answered; output comes while the panel's listeners are still being set up,
    // and only the frame's transcript takes it.
    core.emit('terminal:data', { session_id: SESSION, data: 'vx$ ', chunks: null });
    appendTerminalTranscript('vx$ ');
    for (const confirm of late) confirm();
    await flush();
    core.emit('terminal:data', { session_id: SESSION, data: 'next', chunks: null });
    expect(views[0].written.join('')).toBe('earlier\r\nvx$ next');
  });

  it('writes the failure line when the session cannot be created', async () => {
    core.command('terminal_create_session', () => {
      throw '创建终端 PTY 失败: no pty';
    });
    render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    expect(views[0].written).toEqual(['\r\n[Vexlan] 终端初始化失败: 创建终端 PTY 失败: no pty\r\n']);
    expect(core.calls('terminal_get_snapshot')).toEqual([]);
  });

  it('sends typed input to its session in order', async () => {
    render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    views[0].type('echo 你好');
    views[0].type('\r');
    await flush();
    expect(core.calls('terminal_write').map((a) => a.data).join('')).toBe('echo 你好\r');
    expect(core.calls('terminal_write').every((a) => a.sessionId === SESSION)).toBe(true);
  });

  it('leaves its screen in the transcript and the session running when unmounted', async () => {
    const { unmount } = render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    core.emit('terminal:data', { session_id: SESSION, data: 'echo hi   \r\nhi\r\n$ ', chunks: null });
    unmount();
    const view = views[0];
    expect(view.disposed).toBe(true);
    expect(readTerminalTranscript()).toBe('snapshot text\r\n$ echo hi\r\nhi\r\n$ ');
    expect(core.listenerCount('terminal:data')).toBe(0);
    expect(core.listenerCount('terminal:exit')).toBe(0);
    expect(core.calls('terminal_close')).toEqual([]);
    core.emit('terminal:data', { session_id: SESSION, data: 'after', chunks: null });
    view.type('x');
    await flush();
    expect(view.written.includes('after')).toBe(false);
    expect(core.calls('terminal_write')).toEqual([]);
  });

  it('leaves in the transcript what was written but not yet parsed when unmounted', async () => {
    const { unmount } = render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    const view = views[0];
    core.emit('terminal:data', { session_id: SESSION, data: 'sleep 2; echo later\r\n', chunks: null });
    view.parseLater = true;
    core.emit('terminal:data', { session_id: SESSION, data: 'later\r\n', chunks: null });
    core.emit('terminal:data', { session_id: SESSION, data: '$ ', chunks: null });
    view.parseHeld();
    view.parseLater = true;
    core.emit('terminal:data', { session_id: SESSION, data: 'ls', chunks: null });
    unmount();
    expect(readTerminalTranscript()).toBe('snapshot text\r\n$ sleep 2; echo later\r\nlater\r\n$ ls');
  });

  it('writes nothing when it is gone before the session answers', async () => {
    let answer: (value: unknown) => void = () => {};
    core.command('terminal_create_session', () => new Promise((resolve) => (answer = resolve)));
    const { unmount } = render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    unmount();
    answer(SESSION);
    await flush();
    expect(views[0].written).toEqual([]);
    expect(core.calls('terminal_get_snapshot')).toEqual([]);
  });

  it('stops a listener whose registration completes after unmounting', async () => {
    const late: (() => void)[] = [];
    const unlisten = vi.fn();
    vi.mocked(listen).mockImplementation(() => new Promise((resolve) => late.push(() => resolve(unlisten))));
    const { unmount } = render(<TerminalPanel sessionId={SESSION} />);
    unmount();
    for (const confirm of late) confirm();
    await flush();
    expect(unlisten).toHaveBeenCalledTimes(2);
  });

  it('does nothing outside the app', async () => {
    core = installFakeCore({ inside: false });
    render(<TerminalPanel sessionId={SESSION} />);
    await flush();
    expect(views).toEqual([]);
    expect(core.calls()).toEqual([]);
  });

  it('uses the panel’s settings and theme', async () => {
    render(<TerminalPanel sessionId={SESSION} />);
    // The cursor starts still; it blinks once the view holds the focus in sight.
    expect(views[0].options).toMatchObject({
      cursorBlink: false,
      convertEol: false,
      scrollback: 5000,
      fontSize: 12,
      lineHeight: 1.3,
      allowTransparency: true,
      theme: { background: '#020617', foreground: '#e2e8f0', brightBlack: '#475569' },
    });
  });
});
