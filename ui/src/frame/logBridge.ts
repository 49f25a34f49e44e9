// Feeds the front-end log store with the core's log lines and terminal output.
import { BackendApi } from '../lib/api';
import { listen, type EventHandler, type Unlisten } from '../lib/bridge';
import { appendExternalLog, stripAnsi, type LogSource } from '../lib/logger';
import { payloadLines, SERVICE_LOG_EVENT } from '../lib/serviceLog';
import { TERMINAL_DATA_EVENT, TERMINAL_EXIT_EVENT, terminalChunks } from '../lib/terminalEvents';
import { appendTerminalTranscript } from '../lib/terminalTranscript';
import type { LogLinesPayload, TerminalDataPayload, TerminalExitPayload } from '../types/backend';

export const INITIAL_LOG_LINES = 200;

/** The module of a line from `get_logs`. */
export function runtimeLineModule(line: string): string {
  if (line.includes('安装')) return 'Installer';
  if (line.includes('[服务]') || line.includes('gateway')) return 'Service';
  return 'Runtime';
}

function sessionKey(payload: { session_id?: unknown } | null | undefined): string | null {
  const id = payload?.session_id;
  if (id === undefined || id === null || id === '') return null;
  return String(id);
}

/**
 * Starts the bridge: the last 200 lines of the core's logs, then the live events.
 * Returns the function that stops it (flushing held terminal lines first).
 */
export function startLogBridge(): () => void {
  let stopped = false;
  const subscriptions: Unlisten[] = [];
  // The unfinished last line of each terminal session, already free of escapes.
  const partialLines = new Map<string, string>();

  const addTerminalLine = (text: string) => appendExternalLog('Terminal', text, { source: 'terminal' });

  const flushSession = (id: string) => {
    const rest = partialLines.get(id);
    partialLines.delete(id);
    if (rest !== undefined) addTerminalLine(rest);
  };

  const subscribe = <T>(event: string, handler: (payload: T) => void) => {
    const onEvent: EventHandler<T> = (message) => {
      if (!stopped) handler(message.payload);
    };
    listen<T>(event, onEvent).then(
      (unlisten) => {
        if (stopped) unlisten();
        else subscriptions.push(unlisten);
      },
      () => {},
    );
  };

  BackendApi.getLogs(INITIAL_LOG_LINES).then(
    (lines) => {
      if (stopped || !Array.isArray(lines)) return;
      for (const line of lines) {
        if (typeof line === 'string') appendExternalLog(runtimeLineModule(line), line, { source: 'runtime' });
      }
    },
    () => {},
  );

  const lineEvent = (module: string, source: LogSource) => (payload: LogLinesPayload) => {
    for (const line of payloadLines(payload)) appendExternalLog(module, line, { source });
  };
  subscribe<LogLinesPayload>('installer:log', lineEvent('Installer', 'installer'));
  subscribe<LogLinesPayload>(SERVICE_LOG_EVENT, lineEvent('Service', 'service'));

  subscribe<TerminalDataPayload>(TERMINAL_DATA_EVENT, (payload) => {
    const id = sessionKey(payload);
    if (id === null) return;
    const pieces = terminalChunks(payload);
    if (pieces.length === 0) return;
    // One storage write per event; the transcript ends the same as piece by piece.
    appendTerminalTranscript(pieces.join(''));
    for (const piece of pieces) {
      const text = stripAnsi((partialLines.get(id) ?? '') + piece)
        .replace(/\r\n/g, '\n')
        .replace(/\r/g, '\n');
      const parts = text.split('\n');
      partialLines.set(id, parts.pop() ?? '');
      for (const part of parts) addTerminalLine(part);
    }
  });

  subscribe<TerminalExitPayload>(TERMINAL_EXIT_EVENT, (payload) => {
    const id = sessionKey(payload);
    if (id !== null) flushSession(id);
  });

  return () => {
    if (stopped) return;
    stopped = true;
    for (const id of [...partialLines.keys()]) flushSession(id);
    for (const unlisten of subscriptions.splice(0)) unlisten();
  };
}
