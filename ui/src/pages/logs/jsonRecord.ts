// OpenClaw's structured runtime log writes one JSON object per line; these read as one line.
import { stripAnsi } from '../../lib/logger';

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** YYYY-MM-DD HH:MM:SS in local time; the text itself when it is no date. */
export function localDateTime(text: string): string {
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return text;
  return (
    `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
    `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`
  );
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The `subsystem` or `module` of an object held as JSON text in `value`.
function subsystemIn(value: unknown): string | null {
  if (typeof value !== 'string') return null;
  try {
    const inner: unknown = JSON.parse(value);
    if (!isObject(inner)) return null;
    for (const key of ['subsystem', 'module']) {
      if (typeof inner[key] === 'string' && inner[key]) return inner[key] as string;
    }
  } catch {
    // Plain text, not JSON.
  }
  return null;
}

/** The line as "[time] [LEVEL] [subsystem] message", or null when it is no JSON log record. */
export function jsonLogRecordText(line: string): string | null {
  const trimmed = line.trim();
  if (!trimmed.startsWith('{')) return null;
  let record: unknown;
  try {
    record = JSON.parse(trimmed);
  } catch {
    return null;
  }
  if (!isObject(record)) return null;
  const meta = isObject(record._meta) ? record._meta : {};

  const rawTime = typeof record.time === 'string' ? record.time : typeof meta.date === 'string' ? meta.date : null;
  let message: string | null = null;
  for (const key of ['message', '2', '1']) {
    if (typeof record[key] === 'string') {
      message = record[key] as string;
      break;
    }
  }
  if ('1' in record && typeof record['1'] !== 'string') {
    let extra: string | undefined;
    try {
      extra = JSON.stringify(record['1']);
    } catch {
      extra = undefined;
    }
    if (extra !== undefined) message = message === null ? extra : `${message} ${extra}`;
  }
  if (rawTime === null && message === null) return null;

  const level = typeof meta.logLevelName === 'string' ? meta.logLevelName.toUpperCase() : null;
  const subsystem =
    subsystemIn(record['0']) ?? subsystemIn(meta.name) ?? (message?.includes('[telegram]') ? 'telegram' : null);
  const parts: string[] = [];
  if (rawTime !== null) parts.push(`[${localDateTime(rawTime)}]`);
  if (level) parts.push(`[${level}]`);
  if (subsystem) parts.push(`[${subsystem}]`);
  // Escapes inside the record's strings come out of the JSON only now.
  if (message !== null) parts.push(stripAnsi(message));
  return parts.join(' ').trim();
}
