// The terminal transcript: one text for all sessions, kept in memory and copied to
// session storage, so that the terminal panel can show again what it showed before it
// was closed, together with what was printed while it was away.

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

function storage(): Storage | undefined {
  try {
    return globalThis.sessionStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function loadStored(): string {
  try {
    return keepTail(storage()?.getItem(TERMINAL_TRANSCRIPT_KEY) ?? '', TERMINAL_TRANSCRIPT_LIMIT);
  } catch {
    return '';
  }
}

function saveCopy(text: string): void {
  try {
    storage()?.setItem(TERMINAL_TRANSCRIPT_KEY, text);
  } catch {
    // A full or unavailable storage only costs the copy; the transcript lives on in memory.
  }
}

// Loaded once, when the interface starts.
let transcript = loadStored();

/** The transcript as it is now. */
export function readTerminalTranscript(): string {
  return transcript;
}

/** Appends a piece, keeping the last 4,194,304 characters; an empty piece does nothing. */
export function appendTerminalTranscript(piece: string): void {
  if (!piece) return;
  transcript = keepTail(transcript + piece, TERMINAL_TRANSCRIPT_LIMIT);
  saveCopy(transcript);
}

/** Makes the last 4,194,304 characters of `text` the transcript. */
export function replaceTerminalTranscript(text: string): void {
  transcript = keepTail(text, TERMINAL_TRANSCRIPT_LIMIT);
  saveCopy(transcript);
}
