// How a turn's trajectory events are shown: neighbours that say the same thing once, a label
// and colour per type, and the detail beyond the summary.

import type { ChatTraceEvent } from '../../../types/chat';

const LABELS: Record<string, string> = {
  'session.started': '会话开始',
  'prompt.submitted': '用户提交',
  'model.completed': '模型完成',
  'trace.artifacts': '产物归档',
  'session.ended': '会话结束',
};

export function traceLabel(type: string): string {
  return LABELS[type] ?? type;
}

const CHIPS: Record<string, string> = {
  'prompt.submitted': 'bg-sky-500/15 text-sky-700 dark:text-sky-300',
  'model.completed': 'bg-violet-500/15 text-violet-700 dark:text-violet-300',
  'trace.artifacts': 'bg-amber-500/15 text-amber-700 dark:text-amber-300',
  'session.ended': 'bg-emerald-500/15 text-emerald-700 dark:text-emerald-300',
  'session.started': 'bg-cyan-500/15 text-cyan-700 dark:text-cyan-300',
};

export function traceChipClass(type: string): string {
  return CHIPS[type] ?? 'bg-blue-500/15 text-blue-700 dark:text-blue-300';
}

/** The text beyond the summary; empty when it only repeats the summary. */
export function traceDetail(event: Pick<ChatTraceEvent, 'summary' | 'text'>): string {
  const whole = event.text.trim();
  const { summary } = event;
  const detail = whole.startsWith(summary) ? whole.slice(summary.length).trimStart() : whole;
  if (detail === summary || detail.startsWith(`${summary}\n`) || detail.startsWith(`${summary}:`)) return '';
  return detail;
}

export interface ShownTraceEvent {
  event: ChatTraceEvent;
  detail: string;
}

/** The events to show: a run of neighbours equal in type, summary and detail shows once. */
export function collapseTrace(events: ChatTraceEvent[]): ShownTraceEvent[] {
  const shown: ShownTraceEvent[] = [];
  for (const event of events) {
    const detail = traceDetail(event);
    const prev = shown[shown.length - 1];
    if (prev && prev.event.event_type === event.event_type && prev.event.summary === event.summary && prev.detail === detail) continue;
    shown.push({ event, detail });
  }
  return shown;
}
