import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { BackendApi, isInsideApp } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import type { ChatTraceEvent, ChatTranscriptRecord, ChatTranscriptTurn } from '../../../types/chat';
import type { LogFilePage } from '../../../types/logs';
import { buildChatEvents } from '../chat/events';
import { indexSessions } from '../chat/groups';
import { agentOptions, ALL, buildRows, offeredOrAll, sessionOptions, type ChatRow } from '../chat/rows';

export const CHAT_LOG_FILES = ['gateway', 'gateway_err', 'gateway_runtime'] as const;
export type ChatLogFileId = (typeof CHAT_LOG_FILES)[number];
export const CHAT_LOG_PAGE_LINES = 140;
export const CHAT_LOG_LINE_CAP = 4000;
export const TRANSCRIPT_PAGE_SIZE = 80;
export const CHAT_KEYWORD_DELAY_MS = 250;

type Pages = Record<ChatLogFileId, LogFilePage | null>;
const NO_PAGES: Pages = { gateway: null, gateway_err: null, gateway_runtime: null };

interface Held<T> {
  items: T[];
  next: number | null;
  more: boolean;
}

export const CHAT_ERROR_PREFIX = '读取聊天排查日志失败：';

// A machine without a runtime log has no such file in the catalogue: nothing to read, no fault.
function missingRuntimeLog(fileId: ChatLogFileId, err: unknown): boolean {
  return fileId === 'gateway_runtime' && errorText(err).startsWith('未知日志文件');
}

/** The chat view's data: gateway pages, records, turns, filters and trace events, with their loading. */
export function useChatDiagnosis(active: boolean, keyword: string, onFirstPages: () => void) {
  const inside = useMemo(() => isInsideApp(), []);
  const [pages, setPages] = useState<Pages>(NO_PAGES);
  const [pagesLoading, setPagesLoading] = useState(false);
  const [records, setRecords] = useState<Held<ChatTranscriptRecord> | null>(null);
  const [recordsLoading, setRecordsLoading] = useState(false);
  const [turns, setTurns] = useState<Held<ChatTranscriptTurn> | null>(null);
  const [turnsLoading, setTurnsLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [agent, setAgentRaw] = useState(ALL);
  const [session, setSession] = useState(ALL);
  const [traces, setTraces] = useState<ReadonlyMap<string, ChatTraceEvent[]>>(new Map());
  const [traceLoading, setTraceLoading] = useState<ReadonlySet<string>>(new Set());

  const trimmed = keyword.trim();
  const live = useRef({
    mounted: true,
    pagesSeq: 0,
    recordsSeq: 0,
    turnsSeq: 0,
    pagesLoading: false,
    recordsLoading: false,
    firstPages: true,
  });
  const state = useRef({ pages, records, turns });
  state.current = { pages, records, turns };
  const firstPagesCb = useRef(onFirstPages);
  firstPagesCb.current = onFirstPages;

  useEffect(() => {
    live.current.mounted = true;
    return () => {
      live.current.mounted = false;
    };
  }, []);

  const fail = useCallback((consoleText: string, err: unknown) => {
    console.error(consoleText, err);
    if (live.current.mounted) setError(errorText(err));
  }, []);

  // Each file on its own: one that fails leaves the others' lines in the view.
  const loadPages = useCallback(
    async (older: boolean) => {
      const seq = older ? live.current.pagesSeq : ++live.current.pagesSeq;
      const held = state.current.pages;
      const wanted = CHAT_LOG_FILES.filter((id) => {
        if (!older) return true;
        const page = held[id];
        return !!page && page.has_more && page.next_before_offset !== null;
      });
      if (wanted.length === 0) return;
      live.current.pagesLoading = true;
      setPagesLoading(true);
      const results = await Promise.all(
        wanted.map(async (id) => {
          try {
            const before = older ? (held[id]?.next_before_offset ?? undefined) : undefined;
            return [id, await BackendApi.getLogFilePage(id, before, CHAT_LOG_PAGE_LINES)] as const;
          } catch (err) {
            if (!missingRuntimeLog(id, err)) fail('读取聊天排查日志失败:', err);
            return [id, null] as const;
          }
        }),
      );
      if (!live.current.mounted || seq !== live.current.pagesSeq) return;
      setPages((current) => {
        const next = { ...current };
        for (const [id, page] of results) {
          if (!page) continue;
          const base = current[id];
          next[id] =
            older && base
              ? { ...page, lines: [...page.lines, ...base.lines], bytes_read: page.bytes_read + base.bytes_read }
              : page;
        }
        return next;
      });
      live.current.pagesLoading = false;
      setPagesLoading(false);
      if (!older && live.current.firstPages) {
        live.current.firstPages = false;
        firstPagesCb.current();
      }
    },
    [fail],
  );

  const loadRecords = useCallback(
    async (offset: number) => {
      const seq = ++live.current.recordsSeq;
      live.current.recordsLoading = true;
      setRecordsLoading(true);
      try {
        const page = await BackendApi.listChatTranscriptRecords(offset, TRANSCRIPT_PAGE_SIZE);
        if (!live.current.mounted || seq !== live.current.recordsSeq) return;
        setRecords((held) => ({
          items: offset > 0 && held ? [...held.items, ...page.records] : page.records,
          next: page.next_offset,
          more: page.has_more,
        }));
      } catch (err) {
        fail('读取聊天 transcript 摘要失败:', err);
      } finally {
        if (live.current.mounted && seq === live.current.recordsSeq) {
          live.current.recordsLoading = false;
          setRecordsLoading(false);
        }
      }
    },
    [fail],
  );

  const filters = useRef({ trimmed, agent, session });
  filters.current = { trimmed, agent, session };

  const loadTurns = useCallback(
    async (offset: number) => {
      const seq = ++live.current.turnsSeq;
      const f = filters.current;
      setTurnsLoading(true);
      try {
        const page = await BackendApi.listChatTranscriptTurns(
          offset,
          TRANSCRIPT_PAGE_SIZE,
          f.trimmed || undefined,
          f.agent === ALL ? undefined : f.agent,
          f.session === ALL ? undefined : f.session,
        );
        if (!live.current.mounted || seq !== live.current.turnsSeq) return;
        setTurns((held) => ({
          items: offset > 0 && held ? [...held.items, ...page.turns] : page.turns,
          next: page.next_offset,
          more: page.has_more,
        }));
      } catch (err) {
        fail('读取聊天 transcript 记录失败:', err);
      } finally {
        if (live.current.mounted && seq === live.current.turnsSeq) setTurnsLoading(false);
      }
    },
    [fail],
  );

  // Entering the view: the gateway pages and the records once.
  useEffect(() => {
    if (!active || !inside) return;
    const held = state.current.pages;
    if (!live.current.pagesLoading && CHAT_LOG_FILES.every((id) => held[id] === null)) void loadPages(false);
    if (state.current.records === null && !live.current.recordsLoading) void loadRecords(0);
    // Loaded once on entering; the refresh button reloads.
  }, [active, inside, loadPages, loadRecords]);

  // The turns: on entering and on each filter change; a keyword waits until typing settles.
  useEffect(() => {
    if (!active || !inside) return;
    if (trimmed === '') {
      void loadTurns(0);
      return;
    }
    const timer = setTimeout(() => void loadTurns(0), CHAT_KEYWORD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [active, inside, trimmed, agent, session, loadTurns]);

  const events = useMemo(
    () => buildChatEvents(CHAT_LOG_FILES.map((id) => pages[id])),
    [pages],
  );
  const index = useMemo(() => indexSessions(events), [events]);
  const heldRecords = records?.items ?? [];
  const agents = useMemo(() => agentOptions(heldRecords), [records]);
  const sessions = useMemo(() => sessionOptions(heldRecords, agent, index), [records, agent, index]);

  // A filter whose value is no longer offered falls back to "all".
  useEffect(() => {
    if (records === null) return;
    const a = offeredOrAll(agent, agents);
    if (a !== agent) setAgentRaw(a);
  }, [records, agent, agents]);
  useEffect(() => {
    const s = offeredOrAll(session, sessions);
    if (s !== session) setSession(s);
  }, [records, session, sessions]);

  const rows: ChatRow[] = useMemo(
    () => buildRows(turns?.items ?? [], heldRecords, index, { agent, session, keyword: trimmed }),
    [turns, records, index, agent, session, trimmed],
  );

  const setAgent = useCallback((value: string) => {
    setAgentRaw(value);
    setSession(ALL);
  }, []);

  const heldLines = CHAT_LOG_FILES.reduce((n, id) => n + (pages[id]?.lines.length ?? 0), 0);

  /** The scroll-to-top loads, together; resolves when all are done. */
  const loadOlder = useCallback(async () => {
    const jobs: Promise<void>[] = [];
    const held = state.current;
    const lines = CHAT_LOG_FILES.reduce((n, id) => n + (held.pages[id]?.lines.length ?? 0), 0);
    if (!live.current.pagesLoading && lines < CHAT_LOG_LINE_CAP) jobs.push(loadPages(true));
    if (held.records?.more && held.records.next !== null) jobs.push(loadRecords(held.records.next));
    if (held.turns?.more && held.turns.next !== null) jobs.push(loadTurns(held.turns.next));
    await Promise.all(jobs);
  }, [loadPages, loadRecords, loadTurns]);

  const refresh = useCallback(async () => {
    if (!inside) return;
    setError(null);
    await Promise.all([loadPages(false), loadRecords(0), loadTurns(0)]);
  }, [inside, loadPages, loadRecords, loadTurns]);

  const traceRequested = useRef(new Set<string>());
  /** The trace events of a turn row, asked for once. */
  const loadTrace = useCallback((row: ChatRow) => {
    const turn = row.turn;
    if (!turn || traceRequested.current.has(row.key)) return;
    traceRequested.current.add(row.key);
    setTraceLoading((s) => new Set(s).add(row.key));
    const done = (list: ChatTraceEvent[]) => {
      if (!live.current.mounted) return;
      setTraces((m) => new Map(m).set(row.key, list));
      setTraceLoading((s) => {
        const next = new Set(s);
        next.delete(row.key);
        return next;
      });
    };
    BackendApi.getChatSessionTraceEvents(turn.session_key, turn.turn_started_ms ?? undefined, turn.turn_completed_ms ?? undefined)
      .then(done)
      .catch((err) => {
        console.error('读取会话轨迹失败:', err);
        done([]);
      });
  }, []);

  const anyHeld = CHAT_LOG_FILES.some((id) => pages[id] !== null);

  return {
    rows,
    events,
    agent,
    setAgent,
    agents,
    session,
    setSession,
    sessions,
    error,
    pagesLoading,
    analysing: pagesLoading && !anyHeld,
    loading: pagesLoading || recordsLoading || turnsLoading,
    heldLines,
    traces,
    traceLoading,
    loadTrace,
    loadOlder,
    refresh,
  };
}
