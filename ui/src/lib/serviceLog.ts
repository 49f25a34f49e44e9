// The core's "service:log" and "installer:log" lines, and the outcome line a background
// start or restart ends with.
import type { LogLinesPayload } from '../types/backend';

export const SERVICE_LOG_EVENT = 'service:log';

export const BACKGROUND_START_FAILED = '[服务] 后台启动失败';
export const BACKGROUND_RESTART_FAILED = '[服务] 后台重启失败';
const BACKGROUND_OUTCOME_LABELS = [
  '[服务] 后台启动完成',
  BACKGROUND_START_FAILED,
  '[服务] 后台重启完成',
  BACKGROUND_RESTART_FAILED,
];

function nonEmptyTexts(list: unknown[]): string[] {
  return list.filter((item): item is string => typeof item === 'string' && item.length > 0);
}

/** The lines of a "service:log" or "installer:log" payload: `lines` when it is a list, else `line`. */
export function payloadLines(payload: LogLinesPayload | null | undefined): string[] {
  if (Array.isArray(payload?.lines)) return nonEmptyTexts(payload.lines);
  const line = payload?.line;
  return typeof line === 'string' && line.length > 0 ? [line] : [];
}

/**
 * The reason of a background failure's outcome line ("{label}: {reason}"), read from the
 * line's first line on; null for any other line.
 */
export function backgroundFailureReason(line: string, label: string): string | null {
  const at = line.indexOf(`${label}: `);
  if (at < 0) return null;
  const reason = line.slice(at + label.length + 2).trim();
  return reason === '' ? null : reason;
}

/** True for the outcome line of a background start or restart, whichever ended and however. */
export function isBackgroundOutcome(line: string): boolean {
  return BACKGROUND_OUTCOME_LABELS.some((label) => line.includes(`${label}: `));
}
