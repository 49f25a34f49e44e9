// The rows of the chat view: one per conversation turn with the log events around it, or one
// per session group when no transcript is held; and the agent and session selectors.

import type { ChatTranscriptRecord, ChatTranscriptTurn } from '../../../types/chat';
import { buildGroups, groupSessionKey, type ChatLogGroup, type SessionIndex } from './groups';

export const TRACE_LEAD_MS = 5000;
export const TRACE_LAG_MS = 15000;
export const ALL = 'all';

export interface ChatRow {
  key: string;
  agentId: string | null;
  sessionKey: string;
  turn: ChatTranscriptTurn | null;
  /** The turn's own events (or the session's group for a row without turn). */
  group: ChatLogGroup | null;
  /** The session's whole group. */
  fallbackGroup: ChatLogGroup | null;
}

export interface RowFilters {
  agent: string;
  session: string;
  keyword: string;
}

function turnTime(turn: ChatTranscriptTurn): number {
  return turn.turn_timestamp_ms ?? turn.updated_at ?? turn.last_modified_ms ?? 0;
}

/** The turn's window: from 5 s before its start to 15 s after its end, or null without any time. */
export function turnWindow(turn: ChatTranscriptTurn): [number, number] | null {
  const start = turn.turn_started_ms ?? turn.turn_timestamp_ms;
  const end = turn.turn_completed_ms ?? turn.turn_timestamp_ms;
  if (start === null || end === null) return null;
  return [start - TRACE_LEAD_MS, end + TRACE_LAG_MS];
}

export function turnRow(turn: ChatTranscriptTurn, index: SessionIndex): ChatRow {
  const window = turnWindow(turn);
  const inside = window
    ? (index.eventsBySession.get(turn.session_key) ?? []).filter(
        (e) => e.timestampMs !== null && e.timestampMs >= window[0] && e.timestampMs <= window[1],
      )
    : [];
  return {
    key: `chat-turn:${turn.turn_id}`,
    agentId: turn.agent_id,
    sessionKey: turn.session_key,
    turn,
    group: inside.length > 0 ? buildGroups(inside)[0] : null,
    fallbackGroup: index.bySession.get(turn.session_key) ?? null,
  };
}

function groupText(group: ChatLogGroup): string {
  return [groupSessionKey(group), group.descriptor, ...group.events.map((e) => e.text)].join('\n').toLowerCase();
}

/** The rows for the held turns and records, or the session groups when neither is held. */
export function buildRows(
  turns: ChatTranscriptTurn[],
  records: ChatTranscriptRecord[],
  index: SessionIndex,
  filters: RowFilters,
): ChatRow[] {
  if (turns.length > 0 || records.length > 0) {
    return turns
      .filter((t) => (filters.agent === ALL || t.agent_id === filters.agent) && (filters.session === ALL || t.session_key === filters.session))
      .map((t) => turnRow(t, index))
      .sort((a, b) => {
        const d = turnTime(b.turn as ChatTranscriptTurn) - turnTime(a.turn as ChatTranscriptTurn);
        if (d !== 0) return d;
        return a.sessionKey < b.sessionKey ? -1 : a.sessionKey > b.sessionKey ? 1 : 0;
      });
  }
  if (filters.agent !== ALL) return [];
  const needle = filters.keyword.trim().toLowerCase();
  return index.groups
    .filter((g) => g.events.some((e) => e.sessionKey !== null))
    .filter((g) => filters.session === ALL || groupSessionKey(g) === filters.session)
    .filter((g) => needle === '' || groupText(g).includes(needle))
    .map((g) => ({ key: `chat-session:${groupSessionKey(g)}`, agentId: null, sessionKey: groupSessionKey(g), turn: null, group: g, fallbackGroup: g }))
    .sort((a, b) => {
      const d = (b.group?.latestTimestampMs ?? 0) - (a.group?.latestTimestampMs ?? 0);
      if (d !== 0) return d;
      return a.sessionKey < b.sessionKey ? -1 : a.sessionKey > b.sessionKey ? 1 : 0;
    });
}

export interface SelectOption {
  value: string;
  label: string;
}

/** "全部代理" and the records' agents, sorted. */
export function agentOptions(records: ChatTranscriptRecord[]): SelectOption[] {
  const ids = [...new Set(records.map((r) => r.agent_id))].sort();
  return [{ value: ALL, label: '全部代理' }, ...ids.map((id) => ({ value: id, label: id }))];
}

/** "全部会话" and the sessions of the agent filter, newest first, ties by label. */
export function sessionOptions(records: ChatTranscriptRecord[], agent: string, index: SessionIndex): SelectOption[] {
  const timed = new Map<string, number>();
  for (const r of records) {
    if (agent !== ALL && r.agent_id !== agent) continue;
    if (timed.has(r.session_key)) continue;
    timed.set(r.session_key, r.updated_at ?? r.last_modified_ms ?? index.bySession.get(r.session_key)?.latestTimestampMs ?? 0);
  }
  if (records.length === 0 && agent === ALL) {
    for (const g of index.groups) {
      const key = groupSessionKey(g);
      if (g.events.some((e) => e.sessionKey !== null) && !timed.has(key)) timed.set(key, g.latestTimestampMs ?? 0);
    }
  }
  const sorted = [...timed.entries()].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  return [{ value: ALL, label: '全部会话' }, ...sorted.map(([key]) => ({ value: key, label: key }))];
}

/** A filter whose value is no longer offered falls back to "all". */
export function offeredOrAll(value: string, options: SelectOption[]): string {
  return options.some((o) => o.value === value) ? value : ALL;
}
