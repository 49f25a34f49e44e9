import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';

import { downloadText } from '../../lib/download';
import type { NavigateToPage } from '../../types/pages';
import { LEVEL_OPTIONS, type LevelFilter } from './aggregate';
import { ALL, type ChatRow } from './chat/rows';
import { chatExportName, chatExportText } from './chat/texts';
import { AggregatedView } from './components/AggregatedView';
import { ChatView } from './components/ChatView';
import { RawView } from './components/RawView';
import { selectClass, Toolbar, type LogView } from './components/Toolbar';
import { aggregatedExportName, aggregatedExportText, rawExportName, rawExportText } from './exportText';
import { useAggregatedLogs } from './hooks/useAggregatedLogs';
import { useChatDiagnosis } from './hooks/useChatDiagnosis';
import { RUNTIME_FILE_ID, useRawLog } from './hooks/useRawLog';
import { telegramSummary } from './telegram';

export const SCROLL_TOP_THRESHOLD = 72;
export const BOTTOM_TOLERANCE = 48;

export interface LogCentrePageProps {
  onNavigateToPage: NavigateToPage;
}

/** The log centre: the front end's own log store, and the core's log files one at a time. */
export function LogCentrePage(_props: LogCentrePageProps) {
  const [view, setView] = useState<LogView>('runtime');
  const [typed, setTyped] = useState('');
  const [keyword, setKeyword] = useState('');
  const scrollRef = useRef<HTMLDivElement>(null);
  const viewScroll = useRef(new Map<string, number>());
  const fileScroll = useRef(new Map<string, number>());
  // Distance from the bottom to restore after content was added above, or a jump to make.
  const pending = useRef<{ kind: 'anchor'; fromBottom: number } | { kind: 'bottom' } | { kind: 'to'; top: number } | null>(null);
  const loadingOlder = useRef(false);
  const ownWrite = useRef(false);

  const scroller = () => scrollRef.current;
  const keepPlace = () => {
    const el = scrollRef.current;
    if (el) pending.current = { kind: 'anchor', fromBottom: el.scrollHeight - el.scrollTop };
  };
  const atBottom = () => {
    const el = scrollRef.current;
    return !el || el.scrollHeight - el.scrollTop - el.clientHeight <= BOTTOM_TOLERANCE;
  };

  const aggregated = useAggregatedLogs(keyword);
  const raw = useRawLog(view === 'raw', keyword, {
    beforePrepend: keepPlace,
    afterNewest: (fileId, wasRefresh) => {
      const stored = fileScroll.current.get(fileId);
      pending.current = wasRefresh || stored === undefined ? { kind: 'bottom' } : { kind: 'to', top: stored };
    },
    atBottom,
  });

  const chat = useChatDiagnosis(view === 'chat', keyword, () => {
    pending.current = { kind: 'bottom' };
  });
  const [chatExpanded, setChatExpanded] = useState<ReadonlySet<string>>(new Set());
  const toggleChat = (row: ChatRow) => {
    const next = new Set(chatExpanded);
    if (next.has(row.key)) next.delete(row.key);
    else {
      next.add(row.key);
      chat.loadTrace(row);
    }
    setChatExpanded(next);
  };

  const [expanded, setExpanded] = useState<{ key: string; ids: ReadonlySet<string> }>({ key: '', ids: new Set() });
  const expandKey = `${raw.selectedId}:${raw.page?.before_offset ?? 'newest'}`;
  const expandedIds = expanded.key === expandKey ? expanded.ids : new Set<string>();
  const toggleRaw = (id: string) => {
    const next = new Set(expandedIds);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setExpanded({ key: expandKey, ids: next });
  };

  const telegram = useMemo(
    () => (raw.selectedId === RUNTIME_FILE_ID && keyword.trim() === '' ? telegramSummary(raw.entries) : null),
    [raw.selectedId, raw.entries, keyword],
  );

  // Apply a pending scroll once the content it refers to is drawn.
  useLayoutEffect(() => {
    const el = scrollRef.current;
    const want = pending.current;
    if (!el || !want) return;
    pending.current = null;
    // WebKit may fold a written position into the scroll event of an earlier one and report
    // neither: the windowed list must hear of each write, or it draws the rows of the old place.
    // It hears of it in a microtask: the list re-renders synchronously on a scroll event, which
    // inside this effect would nest a render in the commit (and so on at every write).
    const write = (node: HTMLElement, top: number) => {
      node.scrollTop = top;
      queueMicrotask(() => {
        ownWrite.current = true;
        node.dispatchEvent(new Event('scroll'));
        ownWrite.current = false;
      });
    };
    if (want.kind === 'anchor') write(el, el.scrollHeight - want.fromBottom);
    else if (want.kind === 'to') write(el, want.top);
    else {
      write(el, el.scrollHeight);
      // The windowed list measures its rows after this: follow the end until it settles,
      // unless the user has scrolled meanwhile.
      let tries = 0;
      let written = el.scrollTop;
      const settle = () => {
        const node = scrollRef.current;
        if (!node || atBottom() || ++tries > 5 || Math.abs(node.scrollTop - written) > 1) return;
        write(node, node.scrollHeight);
        written = node.scrollTop;
        requestAnimationFrame(settle);
      };
      requestAnimationFrame(settle);
    }
  });

  const onScroll = useCallback(() => {
    const el = scrollRef.current;
    if (!el || ownWrite.current) return;
    viewScroll.current.set(view, el.scrollTop);
    // Only a drawn page is a place to come back to: the browser clamps the position while
    // the view changes, and that is no choice of the user's.
    if (view === 'raw' && raw.page && raw.entries.length > 0) fileScroll.current.set(raw.selectedId, el.scrollTop);
    if (el.scrollTop > SCROLL_TOP_THRESHOLD || loadingOlder.current) return;
    if (view === 'runtime') {
      if (aggregated.hasMore) {
        keepPlace();
        aggregated.showMore();
      }
      return;
    }
    loadingOlder.current = true;
    void (view === 'chat' ? chat.loadOlder() : raw.loadOlder()).finally(() => {
      loadingOlder.current = false;
    });
  }, [view, raw, aggregated, chat]);

  const switchView = (next: LogView) => {
    if (next === view) return;
    const el = scrollRef.current;
    if (el) viewScroll.current.set(view, el.scrollTop);
    const stored = viewScroll.current.get(next);
    pending.current = stored === undefined ? { kind: 'bottom' } : { kind: 'to', top: stored };
    setView(next);
  };

  // The aggregated view starts at its newest entries.
  useLayoutEffect(() => {
    pending.current = { kind: 'bottom' };
  }, []);

  const commit = () => setKeyword(typed);

  const exportLogs = () => {
    const now = new Date();
    if (view === 'runtime') downloadText(aggregatedExportName(now), aggregatedExportText(aggregated.filtered));
    else if (view === 'chat') downloadText(chatExportName(now), chatExportText(chat.rows));
    else downloadText(rawExportName(raw.selectedFile?.label, now), rawExportText(raw.entries.map((e) => e.text)));
  };

  const searchingKeyword = keyword.trim() !== '';
  let stateText: string | null = null;
  if (view === 'raw') {
    if (searchingKeyword && raw.searching) stateText = '正在搜索原始日志...';
    else if (raw.pageLoading && !raw.selectedFile) stateText = '正在读取原始日志...';
    else if (raw.entries.length === 0 && !(raw.pageLoading && !raw.page))
      stateText = searchingKeyword ? '当前筛选条件下没有原始日志' : '当前日志文件暂无内容';
    else if (raw.entries.length === 0) stateText = '正在读取原始日志...';
  } else if (view === 'chat') {
    if (chat.analysing) stateText = '正在分析聊天链路...';
    else if (chat.rows.length === 0)
      stateText =
        searchingKeyword || chat.agent !== ALL || chat.session !== ALL ? '当前筛选条件下没有命中的聊天日志' : '暂未识别到聊天链路日志';
  }

  const filters =
    view === 'runtime' ? (
      <>
        <select
          aria-label="日志级别"
          className={selectClass}
          value={aggregated.level}
          onChange={(e) => aggregated.setLevel(e.target.value as LevelFilter)}
        >
          {LEVEL_OPTIONS.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        <select
          aria-label="日志模块"
          className={selectClass}
          value={aggregated.module}
          onChange={(e) => aggregated.setModule(e.target.value)}
        >
          <option value="all">所有模块</option>
          {aggregated.modules.map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))}
        </select>
      </>
    ) : view === 'chat' ? (
      <>
        <select aria-label="代理筛选" className={selectClass} value={chat.agent} onChange={(e) => chat.setAgent(e.target.value)}>
          {chat.agents.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
        <select aria-label="会话筛选" className={selectClass} value={chat.session} onChange={(e) => chat.setSession(e.target.value)}>
          {chat.sessions.map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      </>
    ) : (
      <select aria-label="日志文件" className={selectClass} value={raw.selectedId} onChange={(e) => raw.select(e.target.value)}>
        {(raw.files ?? []).map((f) => (
          <option key={f.id} value={f.id}>
            {f.label}
          </option>
        ))}
        {!raw.files?.some((f) => f.id === raw.selectedId) && <option value={raw.selectedId}>{raw.selectedId}</option>}
      </select>
    );

  return (
    <div data-page="logs" className="flex h-[calc(100vh-7rem)] min-h-[24rem] flex-col gap-3">
      <Toolbar
        view={view}
        onView={switchView}
        onRefresh={view === 'raw' ? () => void raw.refresh() : view === 'chat' ? () => void chat.refresh() : null}
        refreshing={view === 'chat' ? chat.pagesLoading : raw.pageLoading}
        onClear={view === 'chat' ? null : () => (view === 'raw' ? void raw.clear() : aggregated.clear())}
        onExport={exportLogs}
        filters={filters}
        keyword={typed}
        onKeyword={setTyped}
        onCommit={commit}
        placeholder={
          view === 'raw' ? '筛选原始日志关键词' : view === 'chat' ? '按聊天内容筛选，如用户问题或回复片段' : '筛选关键词'
        }
      />
      <div
        ref={scrollRef}
        data-testid="log-scroll"
        data-held-lines={view === 'raw' ? (raw.page?.lines.length ?? 0) : undefined}
        onScroll={onScroll}
        className="relative min-h-0 flex-1 overflow-y-auto rounded-2xl border border-border-secondary bg-card p-3 shadow-card"
      >
        {view === 'runtime' ? (
          <AggregatedView shown={aggregated.shown} filtersSet={aggregated.filtersSet} />
        ) : view === 'chat' ? (
          <ChatView
            rows={chat.rows}
            expanded={chatExpanded}
            onToggle={toggleChat}
            traces={chat.traces}
            traceLoading={chat.traceLoading}
            scrollElement={scroller}
            stateText={stateText}
            error={chat.error}
          />
        ) : (
          <RawView
            entries={raw.entries}
            expanded={expandedIds}
            onToggle={toggleRaw}
            scrollElement={scroller}
            stateText={stateText}
            error={raw.error}
            windowFull={raw.windowFull}
            telegram={telegram}
          />
        )}
      </div>
    </div>
  );
}
