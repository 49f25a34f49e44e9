// What the terminal panel needs apart from React: the view's settings and theme, its
// status lines, reading back what it shows, and the ordered road for typed input.
import type { ITerminalOptions, Terminal } from '@xterm/xterm';

export const DASHBOARD_TERMINAL_SESSION_ID = 'dashboard-terminal';

export const TERMINAL_INIT_FAILED_PREFIX = '[Vexlan] 终端初始化失败: ';
export const TERMINAL_EXITED_TEXT = '[Vexlan] 终端已退出';

export const TERMINAL_OPTIONS: ITerminalOptions = {
  cursorBlink: true,
  convertEol: false,
  scrollback: 5000,
  fontFamily: '"SF Mono", "JetBrains Mono", Menlo, Monaco, Consolas, monospace',
  fontSize: 12,
  lineHeight: 1.3,
  allowTransparency: true,
  theme: {
    background: '#020617',
    foreground: '#e2e8f0',
    cursor: '#f8fafc',
    cursorAccent: '#020617',
    selectionBackground: 'rgba(96, 165, 250, 0.25)',
    black: '#0f172a',
    red: '#f87171',
    green: '#4ade80',
    yellow: '#facc15',
    blue: '#60a5fa',
    magenta: '#c084fc',
    cyan: '#22d3ee',
    white: '#e2e8f0',
    brightBlack: '#475569',
    brightRed: '#fca5a5',
    brightGreen: '#86efac',
    brightYellow: '#fde68a',
    brightBlue: '#93c5fd',
    brightMagenta: '#d8b4fe',
    brightCyan: '#67e8f9',
    brightWhite: '#f8fafc',
  },
};

/** Half a blink of the cursor, drawn by the panel. */
export const CURSOR_BLINK_MS = 600;

/** What restCursorWhenIdle returns. */
export interface RestingView {
  /** Gives the view the keyboard focus now when it can be seen, else once it can. */
  focus: () => void;
  /** Stops watching. */
  stop: () => void;
}

/**
 * Lets the view rest whenever nobody can see it. The cursor blinks only while the view has
 * the keyboard focus, its panel is in view and the window is shown. The panel blinks it
 * itself, by an attribute on `container` twice a second ("data-cursor-off", see index.css):
 * the view's own blink is a running style animation that keeps the web view busy all the
 * time, even off screen. The view's blink stays off. When the panel leaves the view or the
 * window is hidden, the view also gives up the keyboard focus (the caret of its focused
 * input field keeps the web view drawing even off screen) and takes it back once seen
 * again, unless something else took it meanwhile.
 */
export function restCursorWhenIdle(
  view: { textarea?: HTMLTextAreaElement; focus(): void },
  container: Element,
  doc: Document = document,
): RestingView {
  const win = doc.defaultView;
  const textarea = view.textarea;
  let focused = doc.activeElement !== null && doc.activeElement === textarea;
  let inView = true;
  let wasSeen = true;
  // The focus given up, or asked for, while nobody could see the view.
  let focusHeld = false;
  let timer: ReturnType<typeof setInterval> | null = null;
  const seen = () => inView && doc.visibilityState !== 'hidden';
  const update = () => {
    const now = seen();
    if (now && !wasSeen && focusHeld) {
      focusHeld = false;
      const active = doc.activeElement;
      if (!active || active === doc.body) view.focus();
    } else if (!now && wasSeen && focused) {
      focusHeld = true;
      textarea?.blur();
    }
    wasSeen = now;
    const blink = focused && now;
    container.removeAttribute('data-cursor-off');
    if (blink && timer === null) {
      timer = (win ?? globalThis).setInterval(() => container.toggleAttribute('data-cursor-off'), CURSOR_BLINK_MS);
    } else if (!blink && timer !== null) {
      (win ?? globalThis).clearInterval(timer);
      timer = null;
    }
  };
  const onFocus = () => {
    focused = true;
    focusHeld = false;
    update();
  };
  const onBlur = () => {
    focused = false;
    update();
  };
  textarea?.addEventListener('focus', onFocus);
  textarea?.addEventListener('blur', onBlur);
  doc.addEventListener('visibilitychange', update);
  const Observer = win?.IntersectionObserver;
  const observer = Observer
    ? new Observer((entries) => {
        inView = entries[entries.length - 1]?.isIntersecting ?? inView;
        update();
      })
    : null;
  observer?.observe(container);
  update();
  return {
    focus: () => {
      if (seen()) view.focus();
      else focusHeld = true;
    },
    stop: () => {
      textarea?.removeEventListener('focus', onFocus);
      textarea?.removeEventListener('blur', onBlur);
      doc.removeEventListener('visibilitychange', update);
      observer?.disconnect();
      focused = false;
      focusHeld = false;
      update();
    },
  };
}

/** The line written when the session ends: with "，退出码 N" when the code is known. */
export function terminalExitLine(exitCode: number | null | undefined): string {
  return typeof exitCode === 'number' ? `${TERMINAL_EXITED_TEXT}，退出码 ${exitCode}` : TERMINAL_EXITED_TEXT;
}

/** The line written when the session cannot be created. */
export function terminalInitFailedLine(error: string): string {
  return `${TERMINAL_INIT_FAILED_PREFIX}${error}`;
}

/**
 * The view's text: every line of its active buffer (scroll-back and screen) without
 * trailing blanks, trailing empty lines dropped, joined with "\r\n". The text runs up to
 * the cursor, though: the cursor's line keeps its blanks before the cursor and empty
 * lines down to it stay, so that output appended later (while no view is shown) lands
 * where the shell will print it, not at the end of the line above.
 */
export function renderedText(view: Pick<Terminal, 'buffer'>): string {
  const buffer = view.buffer.active;
  const cursorRow = buffer.baseY + buffer.cursorY;
  const lines: string[] = [];
  for (let i = 0; i < buffer.length; i += 1) {
    const line = buffer.getLine(i);
    let text = line?.translateToString(true) ?? '';
    if (i === cursorRow && line) {
      const upToCursor = line.translateToString(false, 0, buffer.cursorX);
      if (upToCursor.length > text.length) text = upToCursor;
    }
    lines.push(text);
  }
  while (lines.length > 0 && lines[lines.length - 1] === '' && lines.length - 1 > cursorRow) lines.pop();
  return lines.join('\r\n');
}

/**
 * Input for the terminal, sent in the order it was typed. Each call of `send` is a
 * separate command that the core may run on any worker, so the next one starts only
 * when the previous one has settled; what is typed meanwhile goes out together.
 */
export function orderedInput(send: (data: string) => Promise<unknown>): (data: string) => void {
  let queued = '';
  let busy = false;
  const pump = () => {
    if (busy || !queued) return;
    const data = queued;
    queued = '';
    busy = true;
    send(data)
      .catch(() => {})
      .finally(() => {
        busy = false;
        pump();
      });
  };
  return (data: string) => {
    queued += data;
    pump();
  };
}

/**
 * The part of `pending` that `shown` does not already end with: output that arrived live
 * while the snapshot was being fetched may also be at the snapshot's end. Finds the
 * longest prefix of `pending` that is a suffix of `shown` in linear time.
 */
export function textAfterOverlap(shown: string, pending: string): string {
  if (!pending || !shown) return pending;
  const tail = shown.slice(-pending.length);
  const border = new Array<number>(pending.length).fill(0);
  for (let i = 1, k = 0; i < pending.length; i += 1) {
    while (k > 0 && pending[i] !== pending[k]) k = border[k - 1];
    if (pending[i] === pending[k]) k += 1;
    border[i] = k;
  }
  let matched = 0;
  for (const ch of tail) {
    while (matched > 0 && (matched === pending.length || ch !== pending[matched])) matched = border[matched - 1];
    if (ch === pending[matched]) matched += 1;
  }
  return pending.slice(matched);
}
