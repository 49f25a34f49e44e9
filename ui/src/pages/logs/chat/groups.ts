// Chat events gathered per session (or chat, agent path, channel), counted and graded.

import { compareEvents, timeLabel, type ChatLogEvent } from './events';

export interface ChatLogGroup {
  id: string;
  label: string;
  secondaryLabel: string | null;
  descriptor: string;
  channel: string | null;
  routePath: string | null;
  sendCount: number;
  modelCount: number;
  diagnosticCount: number;
  channelIssueCount: number;
  healthIssueCount: number;
  errorCount: number;
  warningCount: number;
  eventCount: number;
  isSuspicious: boolean;
  latestTimestampMs: number | null;
  events: ChatLogEvent[];
}

export const SEND_STORM_COUNT = 8;
export const SEND_STORM_SPAN_MS = 60_000;
export const NO_LINK_DESCRIPTOR = '未识别到明确链路';

export function groupKey(event: ChatLogEvent): string {
  return event.sessionKey ?? event.chatId ?? event.agentPath ?? `channel:${event.channel ?? 'unknown'}`;
}

function sendStorm(events: ChatLogEvent[]): boolean {
  const times = events.filter((e) => e.kind === 'send' && e.timestampMs !== null).map((e) => e.timestampMs as number);
  times.sort((a, b) => a - b);
  for (let i = 0; i + SEND_STORM_COUNT - 1 < times.length; i++) {
    if (times[i + SEND_STORM_COUNT - 1] - times[i] <= SEND_STORM_SPAN_MS) return true;
  }
  return false;
}

function makeGroup(key: string, unsorted: ChatLogEvent[]): ChatLogGroup {
  const events = [...unsorted].sort(compareEvents);
  const count = (pred: (e: ChatLogEvent) => boolean) => events.filter(pred).length;
  const times = events.map((e) => e.timestampMs).filter((t): t is number => t !== null);
  const latestTimestampMs = times.length > 0 ? Math.max(...times) : null;
  const last = events[events.length - 1];
  const parts = [
    last.channel ? `渠道 ${last.channel}` : null,
    last.routePath ? `路径 ${last.routePath}` : null,
    latestTimestampMs !== null ? `最近 ${timeLabel(latestTimestampMs)}` : null,
  ].filter((p): p is string => p !== null);
  const group: ChatLogGroup = {
    id: `session:${key}`,
    label: last.sessionKey ? `会话 ${last.sessionKey}` : key,
    secondaryLabel: last.agentPath,
    descriptor: parts.length > 0 ? parts.join(' · ') : NO_LINK_DESCRIPTOR,
    channel: last.channel,
    routePath: last.routePath,
    sendCount: count((e) => e.kind === 'send'),
    modelCount: count((e) => e.kind === 'model'),
    diagnosticCount: count((e) => e.kind === 'diagnostic'),
    channelIssueCount: count((e) => e.kind === 'channel'),
    healthIssueCount: count((e) => e.kind === 'health'),
    errorCount: count((e) => e.tone === 'error'),
    warningCount: count((e) => e.tone === 'warn'),
    eventCount: events.length,
    isSuspicious: false,
    latestTimestampMs,
    events,
  };
  group.isSuspicious =
    group.errorCount > 0 || group.diagnosticCount > 0 || group.channelIssueCount > 0 || sendStorm(events);
  return group;
}

/** The groups of a list of events, newest first (groups without time last), ties by label. */
export function buildGroups(events: ChatLogEvent[]): ChatLogGroup[] {
  const byKey = new Map<string, ChatLogEvent[]>();
  for (const e of events) {
    const key = groupKey(e);
    const list = byKey.get(key);
    if (list) list.push(e);
    else byKey.set(key, [e]);
  }
  const groups = [...byKey.entries()].map(([key, list]) => makeGroup(key, list));
  return groups.sort((a, b) => {
    if (a.latestTimestampMs !== b.latestTimestampMs) {
      if (a.latestTimestampMs === null) return 1;
      if (b.latestTimestampMs === null) return -1;
      return b.latestTimestampMs - a.latestTimestampMs;
    }
    return a.label < b.label ? -1 : a.label > b.label ? 1 : 0;
  });
}

/** The key a group is looked up by: its id without "session:". */
export function groupSessionKey(group: ChatLogGroup): string {
  return group.id.slice('session:'.length);
}

export interface SessionIndex {
  groups: ChatLogGroup[];
  /** The groups by session key. */
  bySession: Map<string, ChatLogGroup>;
  /** The events that name a session, by its key. */
  eventsBySession: Map<string, ChatLogEvent[]>;
}

export function indexSessions(events: ChatLogEvent[]): SessionIndex {
  const groups = buildGroups(events);
  const bySession = new Map(groups.map((g) => [groupSessionKey(g), g]));
  const eventsBySession = new Map<string, ChatLogEvent[]>();
  for (const e of events) {
    if (e.sessionKey === null) continue;
    const list = eventsBySession.get(e.sessionKey);
    if (list) list.push(e);
    else eventsBySession.set(e.sessionKey, [e]);
  }
  return { groups, bySession, eventsBySession };
}
