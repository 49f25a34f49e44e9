import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { BackendApi, isInsideApp } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import type { LogFileEntry, LogFilePage, LogSearchResult } from '../../../types/logs';
import { groupRawLines, searchResultEntries, type RawLogEntry } from '../rawEntries';

export const RAW_LOG_PAGE_LINES = 200;
export const RAW_LOG_WINDOW_LINES = 4000;
export const RAW_LOG_MIN_ENTRIES = 8;
export const RAW_LOG_AUTO_REFRESH_MS = 1500;
export const SEARCH_DELAY_MS = 250;
export const SEARCH_LIMIT = 200;
export const RUNTIME_FILE_ID = 'gateway_runtime';

export interface RawLogCallbacks {
  /** Called just before older lines go in front, so the view can keep its place. */
  beforePrepend: () => void;
  /** Called after the newest page of a file replaced the held one. */
  afterNewest: (fileId: string, wasRefresh: boolean) => void;
  /** True when the view is within 48 px of its bottom. */
  atBottom: () => boolean;
}

/** The raw view's file list, held page, search and their loading, for the committed keyword. */
export function useRawLog(active: boolean, keyword: string, callbacks: RawLogCallbacks) {
  const inside = useMemo(() => isInsideApp(), []);
  const [files, setFiles] = useState<LogFileEntry[] | null>(null);
  const [selectedId, setSelectedId] = useState('gateway');
  const [page, setPage] = useState<LogFilePage | null>(null);
  const [search, setSearch] = useState<LogSearchResult | null>(null);
  const [pageLoading, setPageLoading] = useState(false);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const trimmed = keyword.trim();
  const state = useRef({ page, selectedId, pageLoading, trimmed, mounted: true, newestSeq: 0, searchSeq: 0 });
  state.current = { ...state.current, page, selectedId, pageLoading, trimmed };
  const cb = useRef(callbacks);
  cb.current = callbacks;

  useEffect(() => {
    state.current.mounted = true;
    return () => {
      state.current.mounted = false;
    };
  }, []);

  const replaceFile = useCallback((file: LogFileEntry) => {
    setFiles((list) => list?.map((f) => (f.id === file.id ? file : f)) ?? list);
  }, []);

  const loadList = useCallback(async () => {
    try {
      const list = await BackendApi.listLogFiles();
      if (!state.current.mounted) return;
      setFiles(list);
      if (!list.some((f) => f.id === state.current.selectedId)) setSelectedId(list[0]?.id ?? 'gateway');
    } catch (err) {
      console.error('读取日志文件列表失败:', err);
      if (state.current.mounted) setError(errorText(err));
    }
  }, []);

  const loadNewest = useCallback(
    async (fileId: string, refresh = false) => {
      const seq = ++state.current.newestSeq;
      const wasAtBottom = refresh && cb.current.atBottom();
      setPageLoading(true);
      state.current.pageLoading = true;
      try {
        const next = await BackendApi.getLogFilePage(fileId, undefined, RAW_LOG_PAGE_LINES);
        if (!state.current.mounted || seq !== state.current.newestSeq) return;
        setPage(next);
        replaceFile(next.file);
        if (!refresh || wasAtBottom) cb.current.afterNewest(fileId, refresh);
      } catch (err) {
        console.error('读取原始日志分页失败:', err);
        if (state.current.mounted && seq === state.current.newestSeq) setError(errorText(err));
      } finally {
        if (state.current.mounted && seq === state.current.newestSeq) {
          setPageLoading(false);
          state.current.pageLoading = false;
        }
      }
    },
    [replaceFile],
  );

  const canLoadOlder = useCallback(() => {
    const { page: held, pageLoading: loading, trimmed: kw, selectedId: id } = state.current;
    return (
      !!held &&
      held.file.id === id &&
      !loading &&
      kw === '' &&
      held.lines.length < RAW_LOG_WINDOW_LINES &&
      held.has_more &&
      held.next_before_offset !== null
    );
  }, []);

  const loadOlder = useCallback(async () => {
    if (!canLoadOlder()) return;
    const held = state.current.page as LogFilePage;
    const seq = state.current.newestSeq;
    setPageLoading(true);
    state.current.pageLoading = true;
    try {
      const older = await BackendApi.getLogFilePage(
        held.file.id,
        held.next_before_offset as number,
        RAW_LOG_PAGE_LINES,
      );
      if (!state.current.mounted || seq !== state.current.newestSeq || state.current.page !== held) return;
      cb.current.beforePrepend();
      setPage({
        ...older,
        lines: [...older.lines, ...held.lines],
        bytes_read: older.bytes_read + held.bytes_read,
      });
      replaceFile(older.file);
    } catch (err) {
      console.error('读取原始日志分页失败:', err);
      if (state.current.mounted) setError(errorText(err));
    } finally {
      if (state.current.mounted && seq === state.current.newestSeq) {
        setPageLoading(false);
        state.current.pageLoading = false;
      }
    }
  }, [canLoadOlder, replaceFile]);

  // Entering the view: the list once, then the selected file's newest page.
  useEffect(() => {
    if (!active || !inside || files !== null) return;
    void loadList();
  }, [active, inside, files, loadList]);

  useEffect(() => {
    if (!active || !inside || files === null) return;
    if (page === null || page.file.id !== selectedId) void loadNewest(selectedId);
    // The held page is read through the ref; a new page must not start another load.
  }, [active, inside, files, selectedId, loadNewest]);

  const entries: RawLogEntry[] = useMemo(() => {
    if (trimmed !== '') return search && search.file.id === selectedId ? searchResultEntries(selectedId, search.entries) : [];
    return page && page.file.id === selectedId ? groupRawLines(page.file.id, page.lines) : [];
  }, [trimmed, search, page, selectedId]);

  // Filling: too few entries to scroll, so older pages come on their own.
  useEffect(() => {
    if (!active || trimmed !== '' || entries.length >= RAW_LOG_MIN_ENTRIES || pageLoading) return;
    if (canLoadOlder()) void loadOlder();
  }, [active, trimmed, entries.length, pageLoading, page, canLoadOlder, loadOlder]);

  // The runtime log grows while one watches it.
  useEffect(() => {
    if (!active || !inside || selectedId !== RUNTIME_FILE_ID || trimmed !== '') return;
    const timer = setInterval(() => {
      if (!state.current.pageLoading) void loadNewest(RUNTIME_FILE_ID, true);
    }, RAW_LOG_AUTO_REFRESH_MS);
    return () => clearInterval(timer);
  }, [active, inside, selectedId, trimmed, loadNewest]);

  // The search: 250 ms after the committed keyword or the file last changed.
  useEffect(() => {
    if (!active || !inside) return;
    if (trimmed === '') {
      state.current.searchSeq++;
      setSearch(null);
      setSearching(false);
      return;
    }
    const seq = ++state.current.searchSeq;
    const timer = setTimeout(async () => {
      setSearching(true);
      try {
        const result = await BackendApi.searchLogFile(selectedId, trimmed, SEARCH_LIMIT);
        if (!state.current.mounted || seq !== state.current.searchSeq) return;
        setSearch(result);
        replaceFile(result.file);
      } catch (err) {
        console.error('搜索原始日志失败:', err);
        if (state.current.mounted && seq === state.current.searchSeq) setError(errorText(err));
      } finally {
        if (state.current.mounted && seq === state.current.searchSeq) setSearching(false);
      }
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [active, inside, trimmed, selectedId, replaceFile]);

  const clear = useCallback(async () => {
    if (!inside) return;
    try {
      await BackendApi.clearLogs();
    } catch (err) {
      console.error('清空原始日志失败:', err);
      if (state.current.mounted) setError(errorText(err));
      return;
    }
    await loadList();
    await loadNewest(state.current.selectedId);
  }, [inside, loadList, loadNewest]);

  const select = useCallback((id: string) => {
    setSelectedId(id);
    setError(null);
  }, []);

  const knownFile = files?.find((f) => f.id === selectedId) ?? (page?.file.id === selectedId ? page.file : undefined);

  return {
    files,
    selectedId,
    select,
    selectedFile: knownFile,
    page: page && page.file.id === selectedId ? page : null,
    search,
    entries,
    pageLoading,
    searching,
    error,
    windowFull:
      trimmed === '' && !!page && page.file.id === selectedId && page.lines.length >= RAW_LOG_WINDOW_LINES && page.has_more,
    refresh: async () => {
      if (!inside) return;
      setError(null);
      await loadNewest(selectedId);
    },
    loadOlder,
    clear,
  };
}
