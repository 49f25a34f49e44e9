// The terminal panel's transcript, kept in session storage so that it survives
// the panel being closed and reopened while the window lives.

export const TERMINAL_TRANSCRIPT_KEY = 'VEXLAN_TERMINAL_BUFFER_V2';
export const TERMINAL_TRANSCRIPT_LIMIT = 4_194_304;

function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

/** The text cut to its last `limit` code units, never leaving half of a surrogate pair at the start. */
export function keepTail(text: string, limit: number): string {
  if (text.length <= limit) return text;
  let start = text.length - limit;
  if (isLowSurrogate(text.charCodeAt(start))) start += 1;
  return text.slice(start);
}

/** Appends a piece to the transcript, keeping its last 4,194,304 characters; storage failures are ignored. */
export function appendTerminalTranscript(piece: string): void {
  if (!piece) return;
  try {
    const previous = globalThis.sessionStorage?.getItem(TERMINAL_TRANSCRIPT_KEY) ?? '';
    globalThis.sessionStorage?.setItem(TERMINAL_TRANSCRIPT_KEY, keepTail(previous + piece, TERMINAL_TRANSCRIPT_LIMIT));
  } catch {
    // A full or unavailable storage only costs the transcript, never the terminal.
  }
}
