import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { downloadText } from '../../../lib/download';
import { logStore } from '../../../lib/logger';
import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { LogFileEntry, LogFilePage } from '../../../types/logs';
import { LogCentrePage } from '../LogCentrePage';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);
vi.mock('../../../lib/download', () => ({ downloadText: vi.fn() }));

let viewportHeight = 100_000;

// jsdom lays nothing out: give the scroll container a height so the windowed list draws its rows.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', {
    configurable: true,
    get() {
      return (this as HTMLElement).dataset?.testid === 'log-scroll' ? viewportHeight : 0;
    },
  });
  // The windowed list reads the area's height here too, and each drawn entry measures 40 px.
  Object.defineProperty(HTMLElement.prototype, 'offsetHeight', {
    configurable: true,
    get() {
      const el = this as HTMLElement;
      if (el.dataset?.testid === 'log-scroll') return viewportHeight;
      return el.getAttribute('role') === 'listitem' ? 40 : 0;
    },
  });
  Element.prototype.scrollTo = function scrollTo() {};
});

const LABELS: Record<string, string> = {
  operation: '管理器日志',
  gateway: 'gateway.log',
  gateway_err: 'gateway.err.log',
  stderr: 'stderr.log',
  stdout: 'stdout.log',
  gateway_runtime: 'OpenClaw 运行日志',
};

// Files as lists of lines; a page's offsets are line indexes.
type Files = Record<string, string[]>;

function entryOf(id: string, files: Files): LogFileEntry {
  const lines = files[id];
  return {
    id,
    label: LABELS[id],
    path: `/state/${id}.log`,
    exists: lines !== undefined,
    size_bytes: (lines ?? []).join('\n').length,
    last_modified_ms: lines ? 1 : null,
  };
}

let core: FakeCore;
let files: Files;

function serve(initial: Files) {
  files = initial;
  core.command('list_log_files', () =>
    ['operation', 'gateway', 'gateway_err', 'stderr', 'stdout', ...('gateway_runtime' in files ? ['gateway_runtime'] : [])].map(
      (id) => entryOf(id, files),
    ),
  );
  core.command('get_log_file_page', (args): LogFilePage => {
    const id = args.fileId as string;
    // The runtime log is in the catalogue only while one exists.
    if (id === 'gateway_runtime' && !(id in files)) throw `未知日志文件: ${id}`;
    const lines = files[id] ?? [];
    const end = Math.min((args.beforeOffset as number | undefined) ?? lines.length, lines.length);
    const start = Math.max(0, end - (args.lines as number));
    return {
      file: entryOf(id, files),
      before_offset: (args.beforeOffset as number | undefined) ?? null,
      next_before_offset: start > 0 ? start : null,
      has_more: start > 0,
      truncated: start > 0,
      bytes_read: (end - start) * 10,
      lines: lines.slice(start, end),
    };
  });
  core.command('search_log_file', (args) => {
    const needle = (args.keyword as string).toLowerCase();
    const hits = (files[args.fileId as string] ?? []).filter((l) => l.toLowerCase().includes(needle));
    return { file: entryOf(args.fileId as string, files), keyword: args.keyword, entries: hits.slice(-200), total_matches: hits.length, truncated: hits.length > 200 };
  });
  core.command('clear_logs', () => {
    for (const id of Object.keys(files)) files[id] = [];
    return '日志已清空';
  });
}

function numbered(n: number, prefix = 'line'): string[] {
  return Array.from({ length: n }, (_, i) => `[2026-05-07 10:00:00] ${prefix} ${i + 1}`);
}

beforeEach(() => {
  core = installFakeCore();
  logStore.clear();
  vi.mocked(downloadText).mockReset();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  viewportHeight = 100_000;
});

// The list virtualiser clears its scrolling state on a timer of its own, 150 ms after the last
// scroll; let that timer fire while the document still exists, or it runs after the teardown.
afterAll(() => new Promise<void>((resolve) => setTimeout(resolve, 400)));

const pageCalls = () => core.calls('get_log_file_page');
const scroller = () => screen.getByTestId('log-scroll');

async function openRaw(initial: Files) {
  serve(initial);
  render(<LogCentrePage onNavigateToPage={async () => {}} />);
  fireEvent.click(screen.getByRole('button', { name: '原始日志' }));
  await waitFor(() => expect(pageCalls().length).toBeGreaterThan(0));
  await flush();
}

async function flush() {
  await act(async () => {
    await Promise.resolve();
  });
}

async function scrollToTop() {
  await act(async () => {
    scroller().scrollTop = 0;
    fireEvent.scroll(scroller());
  });
  await flush();
}

// Paging through thousands of lines takes seconds on a loaded machine.
describe('LogCentrePage raw view', { timeout: 30_000 }, () => {
  it('opens the gateway log on its newest 200 lines', async () => {
    await openRaw({ gateway: numbered(1000) });
    expect(core.calls('list_log_files')).toHaveLength(1);
    expect(pageCalls()).toEqual([{ fileId: 'gateway', lines: 200 }]);
    expect(screen.getByText('[2026-05-07 10:00:00] line 1000')).toBeInTheDocument();
    expect(screen.queryByText('[2026-05-07 10:00:00] line 800')).toBeNull();
    expect(screen.getAllByRole('listitem').at(-1)).toHaveTextContent('[2026-05-07 10:00:00] line 1000');
  });

  it('loads older pages when scrolled to the top, up to the 4000-line window', async () => {
    viewportHeight = 2000;
    await openRaw({ gateway: numbered(10_000) });
    for (let i = 0; i < 25; i++) await scrollToTop();
    const offsets = pageCalls().map((c) => c.beforeOffset);
    expect(offsets).toHaveLength(20);
    expect(offsets.slice(0, 3)).toEqual([undefined, 9800, 9600]);
    expect(offsets.at(-1)).toBe(6200);
    expect(scroller()).toHaveAttribute('data-held-lines', '4000');
    expect(screen.getByRole('note')).toHaveTextContent('当前原始日志浏览模式只保留最近一段窗口');
    expect(screen.getAllByRole('listitem').length).toBeLessThan(100);
  });

  it('fills to eight entries on its own while the page holds too few', async () => {
    // One header every 100 lines: a page of 200 lines is two entries.
    const lines = Array.from({ length: 2000 }, (_, i) => (i % 100 === 0 ? `2026-05-07T10:00:00Z entry ${i / 100}` : `    at frame ${i}`));
    await openRaw({ gateway: lines });
    await flush();
    await flush();
    expect(pageCalls().map((c) => c.beforeOffset)).toEqual([undefined, 1800, 1600, 1400]);
    expect(screen.getAllByRole('listitem')).toHaveLength(8);
  });

  it('stops filling at the file start', async () => {
    await openRaw({ gateway: ['2026-05-07T10:00:00Z only', '    at one', '    at two'] });
    await flush();
    expect(pageCalls()).toHaveLength(1);
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
  });

  it('commits the keyword on Enter and searches once 250 ms later; no paging meanwhile', async () => {
    await openRaw({ gateway: [...numbered(5000), '[2026-05-07 10:00:00] needle in the old part', ...numbered(300, 'new')] });
    vi.useFakeTimers();
    const input = screen.getByRole('searchbox', { name: '关键词' });
    fireEvent.change(input, { target: { value: 'Needle' } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(core.calls('search_log_file')).toHaveLength(0);

    fireEvent.keyDown(input, { key: 'Enter' });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(249);
    });
    expect(core.calls('search_log_file')).toHaveLength(0);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(core.calls('search_log_file')).toEqual([{ fileId: 'gateway', keyword: 'Needle', limit: 200 }]);
    vi.useRealTimers();
    await screen.findByText('[2026-05-07 10:00:00] needle in the old part');

    const before = pageCalls().length;
    await scrollToTop();
    expect(pageCalls()).toHaveLength(before);

    fireEvent.change(input, { target: { value: '   ' } });
    fireEvent.blur(input);
    await screen.findByText('[2026-05-07 10:00:00] new 300');
    expect(core.calls('search_log_file')).toHaveLength(1);
  });

  it('refreshes only the runtime log, and not while a keyword is committed', async () => {
    await openRaw({ gateway: numbered(10), gateway_runtime: numbered(10, 'rt') });
    vi.useFakeTimers();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3100);
    });
    expect(pageCalls().filter((c) => c.fileId === 'gateway')).toHaveLength(1);

    fireEvent.change(screen.getByRole('combobox', { name: '日志文件' }), { target: { value: 'gateway_runtime' } });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    files.gateway_runtime.push('[2026-05-07 10:00:09] rt fresh');
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1500);
    });
    const runtimeCalls = () => pageCalls().filter((c) => c.fileId === 'gateway_runtime').length;
    expect(runtimeCalls()).toBe(2);
    expect(screen.getByText('[2026-05-07 10:00:09] rt fresh')).toBeInTheDocument();

    const input = screen.getByRole('searchbox', { name: '关键词' });
    fireEvent.change(input, { target: { value: 'rt' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(4500);
    });
    expect(runtimeCalls()).toBe(2);
  });

  it('keeps the held page under the error banner', async () => {
    await openRaw({ gateway: numbered(1000) });
    core.command('get_log_file_page', () => {
      throw '读取日志内容失败: Input/output error';
    });
    await scrollToTop();
    expect(await screen.findByRole('alert')).toHaveTextContent('读取原始日志失败：读取日志内容失败: Input/output error');
    expect(screen.getByText('[2026-05-07 10:00:00] line 1000')).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith('读取原始日志分页失败:', '读取日志内容失败: Input/output error');
  });

  it('clears the files, reloads the list and shows the empty file', async () => {
    await openRaw({ gateway: numbered(50) });
    fireEvent.click(screen.getByRole('button', { name: '清空原始日志' }));
    expect(await screen.findByText('当前日志文件暂无内容')).toBeInTheDocument();
    expect(core.calls('clear_logs')).toHaveLength(1);
    expect(core.calls('list_log_files')).toHaveLength(2);
  });

  it('lists the five fixed files when none exists, and exports what it shows', async () => {
    await openRaw({});
    const select = screen.getByRole('combobox', { name: '日志文件' });
    expect(within(select).getAllByRole('option').map((o) => o.textContent)).toEqual([
      '管理器日志',
      'gateway.log',
      'gateway.err.log',
      'stderr.log',
      'stdout.log',
    ]);
    expect(screen.getByText('当前日志文件暂无内容')).toBeInTheDocument();
    fireEvent.change(select, { target: { value: 'operation' } });
    files.operation = ['[2026-05-07 10:00:00] a', '    more', '[2026-05-07 10:00:01] b'];
    fireEvent.click(screen.getByRole('button', { name: '刷新日志' }));
    await screen.findByText('[2026-05-07 10:00:01] b');
    fireEvent.click(screen.getByRole('button', { name: '导出日志' }));
    const [name, text] = vi.mocked(downloadText).mock.calls[0];
    expect(name).toMatch(/^管理器日志-\d{4}-\d{2}-\d{2}\.txt$/);
    expect(text).toBe('[2026-05-07 10:00:00] a\n    more\n\n[2026-05-07 10:00:01] b');
  });
});

describe('LogCentrePage aggregated view', () => {
  it('shows the store, filters it and exports the filtered entries', async () => {
    logStore.add({ timestamp: new Date(2026, 4, 7, 9, 0, 1), level: 'info', source: 'frontend', module: 'App', message: '🦞 App 组件已挂载', args: [] });
    logStore.add({ timestamp: new Date(2026, 4, 7, 9, 0, 2), level: 'error', source: 'service', module: 'Service', message: '[服务] ✗ 启动失败', args: [] });
    serve({});
    render(<LogCentrePage onNavigateToPage={async () => {}} />);
    const list = screen.getByRole('list', { name: '聚合日志' });
    expect(within(list).getAllByRole('listitem')).toHaveLength(2);
    expect(within(list).getByText('服务')).toBeInTheDocument();
    expect(core.calls()).toHaveLength(0);

    fireEvent.change(screen.getByRole('combobox', { name: '日志级别' }), { target: { value: 'error' } });
    expect(within(list).getAllByRole('listitem')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: '导出日志' }));
    expect(vi.mocked(downloadText).mock.calls[0]).toEqual([
      expect.stringMatching(/^vexlan-logs-\d{4}-\d{2}-\d{2}\.txt$/),
      '[09:00:02] [ERROR] [Service] [服务] ✗ 启动失败',
    ]);

    const input = screen.getByRole('searchbox', { name: '关键词' });
    fireEvent.change(input, { target: { value: 'nothing' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByText('当前筛选条件下没有日志')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: '清空日志' }));
    fireEvent.change(screen.getByRole('combobox', { name: '日志级别' }), { target: { value: 'all' } });
    fireEvent.change(input, { target: { value: '' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.getByText('暂无日志记录')).toBeInTheDocument();
  });

  it('issues no command outside the app', async () => {
    core = installFakeCore({ inside: false });
    serve({ gateway: numbered(5) });
    render(<LogCentrePage onNavigateToPage={async () => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '原始日志' }));
    fireEvent.click(screen.getByRole('button', { name: '清空原始日志' }));
    await flush();
    expect(core.calls()).toHaveLength(0);
  });
});

describe('LogCentrePage chat view', { timeout: 30_000 }, () => {
  const TURN_TIME = Date.UTC(2026, 4, 7, 2, 0, 10);
  const turnOf = (agent_id: string, session_key: string, index = 0) => ({
    agent_id,
    session_key,
    session_id: `${session_key}-id`,
    transcript_path: `/t/${session_key}.jsonl`,
    updated_at: TURN_TIME,
    last_modified_ms: null,
    chat_type: 'direct',
    turn_id: `${session_key}:${index}`,
    turn_index: index,
    turn_started_ms: TURN_TIME - 5000,
    turn_completed_ms: TURN_TIME,
    turn_timestamp_ms: TURN_TIME,
    user_text: `问题 ${session_key}`,
    assistant_text: `回答 ${session_key}`,
    searchable_text: session_key,
  });
  const recordOf = (agent_id: string, session_key: string, updated_at: number) => ({
    agent_id, session_key, session_id: `${session_key}-id`, transcript_path: '', updated_at, last_modified_ms: null,
    chat_type: 'direct', user_preview: null, assistant_preview: null, searchable_text: '',
  });

  function serveChat(gatewayLines: string[], { runtime = false } = {}) {
    serve({ gateway: gatewayLines, gateway_err: [], ...(runtime ? { gateway_runtime: [] } : {}) });
    const served = core;
    const turns = [turnOf('a', 'agent:a:main'), turnOf('b', 'agent:b:main')];
    served.command('list_chat_transcript_records', () => ({
      records: [recordOf('a', 'agent:a:main', 2), recordOf('b', 'agent:b:main', 1), recordOf('b', 'agent:b:other', 3)],
      offset: 0, next_offset: null, has_more: false, total: 3,
    }));
    served.command('list_chat_transcript_turns', (args) => {
      const kept = turns.filter((t) => (!args.agentId || t.agent_id === args.agentId) && (!args.sessionKey || t.session_key === args.sessionKey));
      return { turns: kept, offset: 0, next_offset: null, has_more: false, total: kept.length };
    });
    served.command('get_chat_session_trace_events', (args) => [
      { id: 'trajectory:k:0', session_key: args.sessionKey, source: 'trajectory', event_type: 'prompt.submitted', timestamp_ms: TURN_TIME - 4000, summary: '用户消息已提交: 问题', text: '用户消息已提交: 问题\nprompt: 问题' },
      { id: 'trajectory:k:1', session_key: args.sessionKey, source: 'trajectory', event_type: 'model.completed', timestamp_ms: TURN_TIME, summary: '模型生成完成: 回答', text: '模型生成完成: 回答' },
    ]);
  }

  async function openChat(gatewayLines: string[], options: { runtime?: boolean } = {}) {
    serveChat(gatewayLines, options);
    render(<LogCentrePage onNavigateToPage={async () => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '聊天排查' }));
    await waitFor(() => expect(core.calls('list_chat_transcript_turns').length).toBeGreaterThan(0));
    await flush();
    await flush();
  }

  it('loads the three gateway pages, the records and the turns, and lists each turn', async () => {
    await openChat([`${new Date(TURN_TIME - 2000).toISOString()} [gateway] dispatching to agent sessionKey=agent:a:main`]);
    expect(pageCalls()).toEqual([
      { fileId: 'gateway', lines: 140 },
      { fileId: 'gateway_err', lines: 140 },
      { fileId: 'gateway_runtime', lines: 140 },
    ]);
    expect(core.calls('list_chat_transcript_records')).toEqual([{ offset: 0, limit: 80 }]);
    // Unset filters are left out of the request, never sent as null.
    expect(core.calls('list_chat_transcript_turns')).toEqual([{ offset: 0, limit: 80 }]);
    const rows = screen.getAllByRole('listitem');
    expect(rows).toHaveLength(2);
    expect(rows[0]).toHaveTextContent('第 1 轮对话记录');
    expect(rows[0]).toHaveTextContent('问题 agent:a:main');
    expect(rows[0]).toHaveTextContent('事件 1');
  });

  it('shows no banner for a missing runtime log, and the banner for any other failure', async () => {
    await openChat([]);
    expect(screen.queryByRole('alert')).toBeNull();
    core.command('list_chat_transcript_records', () => {
      throw '读取会话索引失败 (x): denied';
    });
    fireEvent.click(screen.getByRole('button', { name: '刷新排查' }));
    await flush();
    await flush();
    expect(screen.getByRole('alert')).toHaveTextContent('读取聊天排查日志失败：读取会话索引失败 (x): denied');
  });

  it('asks for a turn\'s trace events once, however often its details open', async () => {
    await openChat([]);
    const row = () => screen.getAllByRole('listitem')[0];
    for (let i = 0; i < 2; i++) {
      fireEvent.click(within(row()).getByRole('button', { name: '详情' }));
      await flush();
      expect(within(row()).getByText('用户提交')).toBeInTheDocument();
      expect(within(row()).getByText('模型完成')).toBeInTheDocument();
      fireEvent.click(within(row()).getByRole('button', { name: '收起' }));
    }
    expect(core.calls('get_chat_session_trace_events')).toEqual([
      { sessionKey: 'agent:a:main', startedMs: TURN_TIME - 5000, completedMs: TURN_TIME },
    ]);
  });

  it('resets the session filter when the agent changes and sends only the set filters', async () => {
    await openChat([]);
    const agent = screen.getByRole('combobox', { name: '代理筛选' });
    const session = screen.getByRole('combobox', { name: '会话筛选' });
    fireEvent.change(agent, { target: { value: 'a' } });
    await flush();
    fireEvent.change(session, { target: { value: 'agent:a:main' } });
    await flush();
    expect(core.calls('list_chat_transcript_turns').at(-1)).toEqual({ offset: 0, limit: 80, agentId: 'a', sessionKey: 'agent:a:main' });
    fireEvent.change(agent, { target: { value: 'b' } });
    await flush();
    expect(session).toHaveValue('all');
    expect(within(session).getByRole('option', { selected: true })).toHaveTextContent('全部会话');
    expect(within(session).getAllByRole('option').map((o) => o.textContent)).toEqual(['全部会话', 'agent:b:other', 'agent:b:main']);
    expect(core.calls('list_chat_transcript_turns').at(-1)).toEqual({ offset: 0, limit: 80, agentId: 'b' });
  });

  it('loads older lines, records and turns together at the top, up to 4000 lines', async () => {
    viewportHeight = 400;
    const lines = Array.from({ length: 6000 }, (_, i) => `${new Date(TURN_TIME - 6000_000 + i * 1000).toISOString()} [gateway] tick ${i}`);
    await openChat(lines);
    const more = (offset: number) => ({ offset, next_offset: offset + 80, has_more: offset < 80, total: 160 });
    core.command('list_chat_transcript_records', (args) => ({ records: [recordOf('a', `agent:a:r${args.offset as number}`, 1)], ...more(args.offset as number) }));
    core.command('list_chat_transcript_turns', (args) => ({ turns: [turnOf('a', `agent:a:t${args.offset as number}`)], ...more(args.offset as number) }));
    fireEvent.click(screen.getByRole('button', { name: '刷新排查' }));
    await flush();
    await flush();
    const before = pageCalls().length;
    await scrollToTop();
    await flush();
    expect(pageCalls().slice(before)).toEqual([{ fileId: 'gateway', beforeOffset: 5860, lines: 140 }]);
    expect(core.calls('list_chat_transcript_records').at(-1)).toEqual({ offset: 80, limit: 80 });
    expect(core.calls('list_chat_transcript_turns').at(-1)).toEqual({ offset: 80, limit: 80 });
    expect(screen.getAllByRole('listitem').map((r) => r.getAttribute('data-key'))).toEqual(['chat-turn:agent:a:t0:0', 'chat-turn:agent:a:t80:0']);
    for (let i = 0; i < 30; i++) await scrollToTop();
    const offsets = pageCalls().slice(before).map((c) => c.beforeOffset);
    // 140 lines a page: 28 older pages bring the held lines past 4000 (4060); then nothing more loads.
    expect(offsets).toHaveLength(28);
    expect(offsets.at(-1)).toBe(6000 - 28 * 140);
  });

  it('searches turns 250 ms after the keyword is committed and exports the rows', async () => {
    await openChat([]);
    vi.useFakeTimers();
    const input = screen.getByRole('searchbox', { name: '关键词' });
    fireEvent.change(input, { target: { value: ' 问题 ' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    const before = core.calls('list_chat_transcript_turns').length;
    await act(async () => {
      vi.advanceTimersByTime(200);
    });
    expect(core.calls('list_chat_transcript_turns')).toHaveLength(before);
    await act(async () => {
      vi.advanceTimersByTime(60);
    });
    expect(core.calls('list_chat_transcript_turns').at(-1)).toEqual({ offset: 0, limit: 80, keyword: '问题' });
    vi.useRealTimers();
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '导出排查' }));
    const [name, text] = vi.mocked(downloadText).mock.calls[0];
    expect(name).toMatch(/^chat-diagnostics-\d{4}-\d{2}-\d{2}\.txt$/);
    expect(text).toContain('# agent:a:main\ndirect\n\n时间: ');
    expect(text).toContain('\n\n====================\n\n# agent:b:main');
  });
});
