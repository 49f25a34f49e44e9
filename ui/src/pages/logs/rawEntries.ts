import { stripAnsi } from '../../lib/logger';
import { jsonLogRecordText } from './jsonRecord';
import { toneOf, type Tone } from './tone';

export interface RawLogEntry {
  /** The file id, "-" and the index of the entry's first line in the page. */
  id: string;
  text: string;
  tone: Tone;
  /** The first line counted from the page's end: stays the same when older lines come in front. */
  key: string;
}

const HEADER = /^(?:\d{4}-\d{2}-\d{2}T|\[\w+\]:|\[\d{4}-\d{2}-\d{2} |\[[a-z0-9_-]+\])/i;

/**
 * A page's lines grouped into entries, oldest first: a header line and its continuation lines
 * (ANSI escapes and trailing blanks removed), or, where `record` reads a line as one, that record.
 */
export function lineEntries(lines: string[], record?: (line: string) => string | null): { first: number; text: string }[] {
  const entries: { first: number; text: string }[] = [];
  let current: string[] = [];
  let first = 0;
  const end = () => {
    const text = current.join('\n').trim();
    if (text) entries.push({ first, text });
    current = [];
  };
  lines.forEach((raw, index) => {
    const line = stripAnsi(raw).trimEnd();
    if (!line.trim()) {
      if (current.length > 0) current.push('');
      return;
    }
    const whole = record?.(line) ?? null;
    if (whole !== null) {
      end();
      entries.push({ first: index, text: whole });
      return;
    }
    if (current.length === 0 || HEADER.test(line)) {
      end();
      first = index;
    }
    current.push(line);
  });
  end();
  return entries;
}

/** A page's lines grouped into entries: a header line and its continuation lines, or one JSON record. */
export function groupRawLines(fileId: string, lines: string[]): RawLogEntry[] {
  return lineEntries(lines, jsonLogRecordText).map(({ first, text }) => ({
    id: `${fileId}-${first}`,
    text,
    tone: toneOf(text),
    key: `${fileId}:${lines.length - first}`,
  }));
}

/** The search result's entries, each shown as a JSON log record when it is one. */
export function searchResultEntries(fileId: string, texts: string[]): RawLogEntry[] {
  return texts.map((raw, index) => {
    const stripped = stripAnsi(raw);
    const text = jsonLogRecordText(stripped) ?? stripped;
    return { id: `${fileId}-search-${index}`, text, tone: toneOf(text), key: `search:${index}` };
  });
}
