// Gateway log entries read as chat events: what they name (session, chat, route, channel), how
// grave they are, and the session they belong to when they name none themselves.

import type { LogFilePage } from '../../../types/logs';
import { clockTime } from '../aggregate';
import { cutText } from '../display';
import { lineEntries } from '../rawEntries';
import { toneByRules, type Tone, type ToneRules } from '../tone';

export type ChatEventKind = 'send' | 'model' | 'diagnostic' | 'session' | 'route' | 'health' | 'channel' | 'error' | 'warning' | 'other';

export interface ChatLogEvent {
  id: string;
  text: string;
  summary: string;
  timestampMs: number | null;
  timeLabel: string;
  tone: Tone;
  kind: ChatEventKind;
  fileId: string;
  fileLabel: string;
  agentPath: string | null;
  sessionKey: string | null;
  channel: string | null;
  routePath: string | null;
  phase: string | null;
  chatId: string | null;
  messageId: string | null;
}

export const SESSION_LINK_WINDOW_MS = 60_000;
const ROUTE_BONUS_MS = 250;

/** A page's lines grouped into entries; ids are the file id, the first line's index and the entry's. */
export function chatLogEntries(fileId: string, lines: string[]): { id: string; text: string }[] {
  return lineEntries(lines).map(({ first, text }, index) => ({ id: `${fileId}-${first}-${index}`, text }));
}

// Each pattern is linear: character classes and single quantifiers only.
const TIME = /^(\d{4}-\d{2}-\d{2}T[^\s]+)/;
const AGENT_PATH = /\b(agent:[a-z0-9:_-]+)/i;
const CHAT_IDS = [/\bchat=([^\s,]+)/i, /\bin\s+(oc_[a-z0-9]+)/i, /\bkey=[a-z0-9_-]+:[a-z0-9_-]+:([^\s);]+)/i];
const MESSAGE_ID = /\bmessage=([^\s,]+)/i;
const ROUTE = /\broute(?:=|:\s*)([^\s,]+)/i;
const PHASE = /\bphase=([^\s,]+)/i;
const SESSION_KEYS = [/\bsessionKey(?:=|:\s*)([^\s,]+)/i, /\bsession(?:=|:\s*)([^\s,]+)/i];
const SESSION_ID = /\bsessionId(?:=|:\s*)([^\s,]+)/i;
const NAMED_CHANNELS = ['telegram', 'discord', 'whatsapp', 'feishu', 'slack'];

function firstMatch(text: string, patterns: RegExp[]): string | null {
  for (const p of patterns) {
    const m = p.exec(text);
    if (m) return m[1];
  }
  return null;
}

function lastPart(path: string | null): string | null {
  const parts = (path ?? '').split(':').filter((p) => p !== '');
  return parts.length > 0 ? parts[parts.length - 1] : null;
}

function thirdPart(path: string | null): string | null {
  const part = path?.split(':')[2];
  return part ? part : null;
}

const TONE_RULES: ToneRules = [
  ['error', ['[error]', ' error ', 'exception', 'fatal', '失败']],
  ['warn', ['[warn]', ' warn ', 'warning', '警告']],
  ['debug', ['[debug]', ' debug ']],
  ['info', ['[info]', ' info ', '[telegram]', '[ws]', '[sessions/']],
];

/** The tone of a chat event's text (this view's own info words). */
export function chatTone(text: string): Tone {
  return toneByRules(text, TONE_RULES);
}

/** The event's kind; the first rule that matches wins. */
export function chatKind(text: string, tone: Tone): ChatEventKind {
  const lower = text.toLowerCase();
  const has = (...words: string[]) => words.some((w) => lower.includes(w));
  if (has('sendmessage ok', 'deliver ok')) return 'send';
  if (has('model_call', 'model call')) return 'model';
  if (has('[diagnostic] long-running session')) return 'diagnostic';
  if (has('[sessions/', 'session')) return 'session';
  if (has('dispatch', 'route')) return 'route';
  if (has('[diagnostic] liveness warning')) return 'health';
  if (has('[feishu]', 'failed to obtain token')) return 'channel';
  if (tone === 'error') return 'error';
  if (tone === 'warn') return 'warning';
  return 'other';
}

/** The time of a log line's leading RFC 3339 stamp, or null. */
export function entryTime(text: string): number | null {
  const m = TIME.exec(text);
  if (!m) return null;
  const ms = Date.parse(m[1]);
  return Number.isNaN(ms) ? null : ms;
}

export function timeLabel(ms: number | null): string {
  return ms === null ? '--:--:--' : clockTime(new Date(ms));
}

/** One log entry read as a chat event (before linking). */
export function chatLogEvent(fileId: string, fileLabel: string, entryId: string, text: string): ChatLogEvent {
  const timestampMs = entryTime(text);
  const agentPath = AGENT_PATH.exec(text)?.[1] ?? null;
  const chatId = firstMatch(text, CHAT_IDS);
  const sessionKey =
    firstMatch(text, SESSION_KEYS) ?? chatId ?? lastPart(agentPath) ?? SESSION_ID.exec(text)?.[1] ?? null;
  const lower = text.toLowerCase();
  const named = NAMED_CHANNELS.find((c) => lower.includes(`[${c}]`) || lower.includes(`channels.${c}`));
  const tone = chatTone(text);
  return {
    id: `${fileId}:${entryId}`,
    text,
    summary: cutText(text.split('\n')[0].trim(), 160),
    timestampMs,
    timeLabel: timeLabel(timestampMs),
    tone,
    kind: chatKind(text, tone),
    fileId,
    fileLabel,
    agentPath,
    sessionKey,
    channel: named ?? thirdPart(agentPath) ?? thirdPart(sessionKey),
    routePath: ROUTE.exec(text)?.[1] ?? null,
    phase: PHASE.exec(text)?.[1] ?? null,
    chatId,
    messageId: MESSAGE_ID.exec(text)?.[1] ?? null,
  };
}

/** Events without time first (by id), then oldest first. */
export function compareEvents(a: ChatLogEvent, b: ChatLogEvent): number {
  if (a.timestampMs === null || b.timestampMs === null) {
    if (a.timestampMs !== null) return 1;
    if (b.timestampMs !== null) return -1;
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
  }
  return a.timestampMs - b.timestampMs;
}

const LINKED_KINDS: ReadonlySet<ChatEventKind> = new Set(['channel', 'route', 'session']);

function conflicts(a: string | null, b: string | null): boolean {
  return a !== null && b !== null && a !== b;
}

/** Keyless channel, route and session events take the session of the nearest fitting neighbour in their file. */
export function linkEvents(sorted: ChatLogEvent[]): ChatLogEvent[] {
  return sorted.map((event, index) => {
    if (!LINKED_KINDS.has(event.kind) || event.timestampMs === null || event.sessionKey !== null) return event;
    const at = event.timestampMs;
    let best: ChatLogEvent | null = null;
    let bestScore = Infinity;
    const consider = (c: ChatLogEvent): boolean => {
      if (c.fileId !== event.fileId) return false;
      if (c.timestampMs === null) return true;
      const distance = Math.abs(c.timestampMs - at);
      if (distance > SESSION_LINK_WINDOW_MS) return false;
      const fits =
        c.sessionKey !== null &&
        (LINKED_KINDS.has(c.kind) || c.agentPath !== null) &&
        !conflicts(c.channel, event.channel) &&
        !conflicts(c.chatId, event.chatId);
      if (fits) {
        const bonus = c.kind === 'route' || c.text.toLowerCase().includes('dispatching to agent') ? ROUTE_BONUS_MS : 0;
        const score = distance - bonus;
        if (score < bestScore) {
          best = c;
          bestScore = score;
        }
      }
      return true;
    };
    for (let i = index - 1; i >= 0 && consider(sorted[i]); i--);
    for (let i = index + 1; i < sorted.length && consider(sorted[i]); i++);
    if (best === null) return event;
    const from: ChatLogEvent = best;
    return {
      ...event,
      sessionKey: from.sessionKey,
      agentPath: event.agentPath ?? from.agentPath,
      routePath: event.routePath ?? from.routePath,
      channel: event.channel ?? from.channel,
    };
  });
}

/** The chat events of the held gateway pages, in the order gateway, gateway_err, gateway_runtime; sorted and linked. */
export function buildChatEvents(pages: (LogFilePage | null)[]): ChatLogEvent[] {
  const events: ChatLogEvent[] = [];
  for (const page of pages) {
    if (!page) continue;
    for (const entry of chatLogEntries(page.file.id, page.lines)) {
      events.push(chatLogEvent(page.file.id, page.file.label, entry.id, entry.text));
    }
  }
  return linkEvents(events.sort(compareEvents));
}
