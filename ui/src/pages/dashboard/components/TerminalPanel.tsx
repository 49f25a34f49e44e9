import '@xterm/xterm/css/xterm.css';

import { FitAddon } from '@xterm/addon-fit';
import { Terminal } from '@xterm/xterm';
import { useEffect, useRef } from 'react';

import { BackendApi, isInsideApp } from '../../../lib/api';
import { listen, type Unlisten } from '../../../lib/bridge';
import { errorText } from '../../../lib/errors';
import { TERMINAL_DATA_EVENT, TERMINAL_EXIT_EVENT, terminalChunks } from '../../../lib/terminalEvents';
import { readTerminalTranscript, replaceTerminalTranscript } from '../../../lib/terminalTranscript';
import type { TerminalDataPayload, TerminalExitPayload } from '../../../types/backend';
import {
  orderedInput,
  renderedText,
  restCursorWhenIdle,
  TERMINAL_OPTIONS,
  terminalExitLine,
  terminalInitFailedLine,
  textAfterOverlap,
} from '../terminalView';

function fitQuietly(fit: FitAddon): void {
  try {
    fit.fit();
  } catch {
    // A container without a size yet: the next resize step fits it.
  }
}

/** A terminal view bound to one core session; the session outlives the panel. */
export function TerminalPanel({ sessionId }: { sessionId: string }) {
  const containerRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const container = containerRef.current;
    if (!container || !isInsideApp()) return undefined;

    let mounted = true;
    // The panel blinks the cursor itself (restCursorWhenIdle): the view's own blink never rests.
    const view = new Terminal({ ...TERMINAL_OPTIONS, cursorBlink: false });
    const fit = new FitAddon();
    view.loadAddon(fit);
    view.open(container);
    fitQuietly(fit);
    const resting = restCursorWhenIdle(view, container);

    // xterm.js parses what it is given on a later turn, and until then the text is in none of
    // its lines: the screen left in the transcript at unmount takes it from here.
    const unparsed: string[] = [];
    const write = (text: string) => {
      unparsed.push(text);
      view.write(text, () => void unparsed.shift());
    };
    resting.focus();

    const resizeStep = () => {
      fitQuietly(fit);
      BackendApi.resizeTerminal(sessionId, view.cols, view.rows).catch(() => {});
    };
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(resizeStep);
    observer?.observe(container);
    const focusView = () => view.focus();
    container.addEventListener('click', focusView);

    // Output that arrives before the earlier screen is written waits here: the transcript
    // already holds it (the frame appends every event), and the snapshot may end with it.
    let pending: string[] | null = [];
    const showLive = (text: string) => {
      if (pending) pending.push(text);
      else write(text);
    };
    const startLive = (shown: string) => {
      const held = (pending ?? []).join('');
      pending = null;
      const rest = textAfterOverlap(shown, held);
      if (rest) write(rest);
    };

    const input = view.onData(orderedInput((data) => BackendApi.writeTerminal(sessionId, data)));

    const subscriptions: Unlisten[] = [];
    const keep = (subscription: Promise<Unlisten>) =>
      subscription.then(
        (unlisten) => {
          if (mounted) subscriptions.push(unlisten);
          else unlisten();
        },
        () => {},
      );
    // The earlier screen is read only once both listeners are in place: output between the
    // read and a later registration would reach neither the screen read nor the panel.
    const listening = Promise.all([
      keep(
        listen<TerminalDataPayload>(TERMINAL_DATA_EVENT, ({ payload }) => {
          if (!mounted || payload?.session_id !== sessionId) return;
          for (const chunk of terminalChunks(payload)) showLive(chunk);
        }),
      ),
      keep(
        listen<TerminalExitPayload>(TERMINAL_EXIT_EVENT, ({ payload }) => {
          if (!mounted || payload?.session_id !== sessionId) return;
          showLive(`\r\n${terminalExitLine(payload.exit_code)}\r\n`);
        }),
      ),
    ]);

    const created = BackendApi.createTerminalSession({ sessionId, cols: view.cols, rows: view.rows });
    Promise.all([created, listening]).then(
      async () => {
        if (!mounted) return;
        const transcript = readTerminalTranscript();
        if (transcript) {
          write(transcript);
          pending = null;
        } else {
          const snapshot = await BackendApi.getTerminalSnapshot(sessionId).catch(() => '');
          if (!mounted) return;
          const shown = typeof snapshot === 'string' ? snapshot : '';
          if (shown) write(shown);
          startLive(shown);
        }
        resting.focus();
      },
      (error: unknown) => {
        if (!mounted) return;
        write(`\r\n${terminalInitFailedLine(errorText(error))}\r\n`);
        startLive('');
      },
    );

    resizeStep();

    return () => {
      mounted = false;
      resting.stop();
      observer?.disconnect();
      container.removeEventListener('click', focusView);
      input.dispose();
      for (const unlisten of subscriptions.splice(0)) unlisten();
      replaceTerminalTranscript(renderedText(view) + unparsed.join(''));
      view.dispose();
    };
  }, [sessionId]);

  return <div ref={containerRef} className="h-full w-full" data-terminal-session={sessionId} />;
}
