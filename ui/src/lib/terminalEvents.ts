// The terminal events of the core and how their payloads are read.
import type { TerminalDataPayload } from '../types/backend';

export const TERMINAL_DATA_EVENT = 'terminal:data';
export const TERMINAL_EXIT_EVENT = 'terminal:exit';

/** The texts of a "terminal:data" payload: the non-empty strings of `chunks` when it is a list, else a non-empty `data`. */
export function terminalChunks(payload: TerminalDataPayload | null | undefined): string[] {
  if (Array.isArray(payload?.chunks)) {
    return payload.chunks.filter((item): item is string => typeof item === 'string' && item.length > 0);
  }
  const data = payload?.data;
  return typeof data === 'string' && data.length > 0 ? [data] : [];
}
