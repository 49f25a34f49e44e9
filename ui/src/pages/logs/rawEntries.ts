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

/** A page's lines grouped into entries: a header line and its continuation lines, or one JSON record. */
export function groupRawLines(fileId: string, lines: string[]): RawLogEntry[] {
  const entries: RawLogEntry[] = [];
  let current: string[] = [];
  let first = 0;
  const end = () => {
    const text = current.join('\n').trim();
    if (text) {
      entries.push({ id: `${fileId}-${first}`, text, tone: toneOf(text), key: `${fileId}:${lines.length - first}` });
    }
    current = [];
  };
  lines.forEach((raw, index) => {
    const line = stripAnsi(raw).trimEnd();
    if (!line.trim()) {
      if (current.length > 0) current.push('');
      return;
    }
    const record = jsonLogRecordText(line);
    if (record !== null) {
      end();
      entries.push({ id: `${fileId}-${index}`, text: record, tone: toneOf(record), key: `${fileId}:${lines.length - index}` });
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

/** The search result's entries, each shown as a JSON log record when it is one. */
export function searchResultEntries(fileId: string, texts: string[]): RawLogEntry[] {
  return texts.map((raw, index) => {
    const stripped = stripAnsi(raw);
    const text = jsonLogRecordText(stripped) ?? stripped;
    return { id: `${fileId}-search-${index}`, text, tone: toneOf(text), key: `search:${index}` };
  });
}
