import { describe, expect, it } from 'vitest';

import {
  configStatusError,
  cutText,
  explanationSelector,
  indexResultMessage,
  itemView,
  liveDreamingLine,
  liveDreamingOf,
  memoryHint,
  needsPluginRepair,
  readinessWarning,
  statusSummary,
  statusTiles,
} from '../memoryView';
import peerStatus from './fixtures/peer-memory-status-deep.json';

const GATEWAY_HINT =
  '无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。\n' +
  'gateway closed (1006 abnormal closure)\nGateway target: ws://127.0.0.1:18789\nSource: local loopback';

/** A status entry of `memory status --json --deep` with only the members the page reads. */
function entry(over: {
  agentId?: string;
  agentName?: string;
  files?: number;
  scanFiles?: number;
  chunks?: number;
  dirty?: boolean;
  ready?: boolean;
  mode?: string;
  reason?: string;
}) {
  return {
    ...(over.agentId !== undefined ? { agentId: over.agentId } : {}),
    ...(over.agentName !== undefined ? { agentName: over.agentName } : {}),
    status: {
      files: over.files,
      chunks: over.chunks,
      dirty: over.dirty,
      custom: { searchMode: over.mode ?? 'hybrid', providerUnavailableReason: over.reason },
    },
    embeddingProbe: { ok: over.ready ?? true },
    ...(over.scanFiles !== undefined ? { scan: { totalFiles: over.scanFiles } } : {}),
  };
}

describe('status summary', () => {
  it('reads the recorded 2026.5.7 answer: one agent on FTS only without an embeddings provider', () => {
    const summary = statusSummary(peerStatus);
    expect(summary.agents).toEqual([
      {
        label: 'main',
        files: 1,
        chunks: 0,
        dirty: true,
        embeddingsReady: false,
        providerUnavailable: true,
        ftsOnly: true,
      },
    ]);
    expect(statusTiles(peerStatus, summary)).toEqual([
      { label: '工作区', value: '1 个' },
      { label: 'Memory 文件', value: '1 个' },
      { label: '索引块', value: '0 个' },
      { label: 'Embeddings', value: '0/1 就绪' },
      { label: '检索模式', value: 'FTS-only' },
      { label: '待同步', value: '1 个工作区' },
    ]);
    const warning = readinessWarning(summary);
    expect(warning?.title).toBe('记忆搜索还差一步配置');
    expect(warning?.lines).toHaveLength(3);
    expect(warning?.lines[0]).toContain('当前还没有可用的“记忆模型”');
    expect(warning).toMatchObject({ needsProvider: true, needsFiles: false });
  });

  it('labels agents, counts files and tells the mixed states apart', () => {
    const status = [
      entry({ agentId: 'main', agentName: '主代理', scanFiles: 3, files: 9, chunks: 7, ready: true }),
      entry({ agentId: 'coder', agentName: 'coder', files: 2, chunks: 1, dirty: true, ready: true, mode: 'fts-only' }),
      entry({ agentName: '   ', ready: false }),
      'not an entry',
    ];
    const summary = statusSummary(status);
    expect(summary.agents.map((a) => [a.label, a.files, a.chunks])).toEqual([
      ['主代理 (main)', 3, 7],
      ['coder', 2, 1],
      ['Agent 3', 0, 0],
    ]);
    expect(statusTiles(status, summary).map((t) => t.value)).toEqual([
      '3 个',
      '5 个',
      '8 个',
      '2/3 就绪',
      '部分 FTS-only',
      '1 个工作区',
    ]);
    const warning = readinessWarning(summary);
    expect(warning?.title).toBe('当前 Memory 检索还没真正可用');
    expect(warning?.lines).toEqual(['这些工作区当前还没有索引到记忆文件：Agent 3。', '这些工作区当前仍在使用 FTS-only：coder。']);
    expect(warning).toMatchObject({ needsProvider: false, needsFiles: true });
  });

  it('takes one object as a one-entry list; a provider reason alone makes the provider unavailable', () => {
    const summary = statusSummary(entry({ agentId: 'solo', files: 1, ready: true, reason: 'no key' }));
    expect(summary.agents).toHaveLength(1);
    expect(summary.withoutProvider).toEqual(['solo']);
    expect(statusTiles(null, summary).find((t) => t.label === 'Embeddings')?.value).toBe('已就绪');
    expect(readinessWarning(statusSummary(entry({ agentId: 'x', files: 1 })))).toBeNull();
    expect(readinessWarning(statusSummary([]))).toBeNull();
  });

  it('shows the plain values of a status object without agents', () => {
    const tiles = statusTiles({ provider: 'memory-core', mode: 'ok', scope: 7, vector_store: false, extra: { deep: 1 } }, statusSummary([]));
    expect(tiles).toEqual([
      { label: '插件', value: 'memory-core' },
      { label: '状态', value: 'ok' },
      { label: '工作区', value: '7' },
      { label: '向量存储', value: 'false' },
    ]);
    expect(statusTiles('text', statusSummary([]))).toEqual([]);
  });
});

describe('hint mapping', () => {
  const cases: { name: string; text: string; want: string }[] = [
    {
      name: "the core's plugin hint loses its last sentence",
      text: '当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。可在本页快速启用。',
      want: '当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。',
    },
    {
      name: 'the gateway hint with diagnostic lines is its first line',
      text: GATEWAY_HINT,
      want: '无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。',
    },
    {
      name: 'a bare socket close names the gateway too',
      text: 'gateway closed (1006 abnormal closure)',
      want: '无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。',
    },
    {
      name: 'escaped line breaks split lines; warnings are dropped',
      text: 'Config warnings:\\n- plugins.entries.memory: stale\\nError: Active memory plugin "none" is not loaded',
      want: '当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。',
    },
    {
      name: 'slot, memory and none on one line',
      text: 'the memory slot is none',
      want: '当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。',
    },
    {
      name: 'the legacy plugin id',
      text: 'plugin not found: memory',
      want: '检测到旧的 Memory 插件标识：`plugins.allow` 里仍包含 `memory`；当前应改为 `memory-core`。',
    },
    {
      name: 'a stale entry quotes its line',
      text: 'warn\nplugin not found: weather (stale config entry ignored)',
      want:
        '检测到失效的插件配置项：plugin not found: weather (stale config entry ignored)。这通常是旧版本把 skill 误写进了 `plugins.allow` 或 `plugins.entries`，建议先清理后再读取 Memory 状态。',
    },
    {
      name: 'a duplicate plugin quotes its line',
      text: 'duplicate plugin id detected: memory-core',
      want: '检测到重复插件 ID 警告：duplicate plugin id detected: memory-core。通常是 bundled 与全局插件目录重复，建议先清理重复插件副本。',
    },
    {
      name: 'an unknown memory command',
      text: "error: unknown command 'memory'",
      want: '当前 openclaw 运行时还没有挂出 `memory` 子命令。通常是 Memory 插槽被禁用，或本地仍残留旧的 `memory` 插件标识。',
    },
    {
      name: 'search switched off',
      text: 'Memory search disabled.',
      want: '当前 Memory Search 仍是关闭状态。请检查 `agents.defaults.memorySearch.enabled` 是否为 `true`，以及 memory provider / API Key 是否可用。',
    },
    {
      name: 'pairing',
      text: 'pairing required',
      want: '当前 Gateway 连接需要重新配对或批准权限升级，实时状态暂不可用。',
    },
    {
      name: 'a missing read scope',
      text: 'This connection is missing operator.read',
      want: '当前 Gateway Token 缺少 `operator.read` 权限，已自动回退到本地配置摘要。',
    },
    { name: 'the first Error: line', text: 'loading\nError: boom\nError: later', want: 'Error: boom' },
    { name: 'else the first kept line', text: '  \n  first  \nsecond', want: 'first' },
    { name: 'else the whole text', text: '  ', want: '  ' },
  ];
  it.each(cases)('$name', ({ text, want }) => {
    expect(memoryHint(text)).toBe(want);
  });

  it('offers the quick repair exactly for the plugin problems', () => {
    expect(needsPluginRepair(memoryHint(cases[0].text))).toBe(true);
    expect(needsPluginRepair('当前 openclaw CLI 版本不支持 memory 子命令')).toBe(true);
    expect(needsPluginRepair(memoryHint(GATEWAY_HINT))).toBe(false);
    expect(needsPluginRepair(null)).toBe(false);
  });
});

describe('configuration-based status errors', () => {
  const cases: { name: string; config: unknown; want: string | null }[] = [
    {
      name: 'search switched off wins over the plugins',
      config: { agents: { defaults: { memorySearch: { enabled: false } } }, plugins: { slots: { memory: 'none' } } },
      want: '当前 Memory Search 已被配置关闭：`agents.defaults.memorySearch.enabled` 现在是 `false`。这和聊天主模型、服务启动状态无关，需要先打开该开关。',
    },
    {
      name: 'slot none with the legacy id',
      config: { plugins: { slots: { memory: ' None ' }, allow: ['memory', 'x'] } },
      want: '当前 Memory 插槽已被禁用：`plugins.slots.memory` 是 `none`；同时 `plugins.allow` 里仍残留旧的 `memory` 标识，建议切换到 `memory-core`。',
    },
    {
      name: 'slot none alone',
      config: { plugins: { slots: { memory: 'none' } } },
      want: '当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。',
    },
    {
      name: 'the legacy id alone',
      config: { plugins: { allow: ['memory'] } },
      want: '检测到旧的 Memory 插件标识：`plugins.allow` 里仍包含 `memory`；当前应改为 `memory-core`。',
    },
    {
      name: 'a healthy configuration explains nothing',
      config: { agents: { defaults: { memorySearch: { enabled: true } } }, plugins: { allow: ['memory-core'], slots: { memory: 'memory-core' } } },
      want: null,
    },
    { name: 'a switch left unset is not "off"', config: { agents: { defaults: {} } }, want: null },
  ];
  it.each(cases)('$name', ({ config, want }) => {
    expect(configStatusError(config)).toBe(want);
  });
});

describe('index result message', () => {
  const ready = statusSummary([entry({ agentId: 'main', files: 2, ready: true })]);
  const noFiles = statusSummary([entry({ agentId: 'main', files: 0 }), entry({ agentId: 'b', files: 0 })]);
  const noProvider = statusSummary([entry({ agentId: 'main', files: 2, ready: false })]);
  const unknown = statusSummary(null);
  const cases: { name: string; summary: typeof ready; result: unknown; want: string }[] = [
    {
      name: 'no files anywhere',
      summary: noFiles,
      result: { message: 'done' },
      want: '索引命令已执行，但当前 2 个工作区都还没有可索引的记忆文件，所以这里只是更新了空索引。请先在各 workspace 下补充 `MEMORY.md` 或 `memory/*.md`。',
    },
    {
      name: 'no provider anywhere',
      summary: noProvider,
      result: { message: 'done' },
      want: '索引命令已执行，但记忆搜索还缺少可用的“记忆模型”。聊天主模型负责对话，Memory Search 还需要一个专门用来给记忆做索引的模型。请到设置里为 Memory Search 补充可用 provider 后，再刷新状态。',
    },
    { name: "the core's message", summary: ready, result: { message: 'Memory index updated (main).', force: true }, want: 'Memory index updated (main).' },
    { name: 'a later text member', summary: unknown, result: { message: ' ', statusText: 'ok' }, want: 'ok' },
    { name: 'counts', summary: ready, result: { indexedCount: 4, processed: 9 }, want: '索引完成，已处理 4 条，扫描 9 条。' },
    { name: 'one count', summary: ready, result: { scanned: 3 }, want: '索引完成，扫描 3 条。' },
    { name: 'not an object', summary: ready, result: 'done', want: '已触发 Memory 索引，状态刷新后可查看最新结果。' },
    { name: 'nothing usable', summary: ready, result: { force: null }, want: '已触发 Memory 索引，状态刷新后可查看最新结果。' },
  ];
  it.each(cases)('$name', ({ summary, result, want }) => {
    expect(indexResultMessage(summary, result)).toBe(want);
  });
});

describe('results and candidates', () => {
  it('cuts the explanation selector at 120 characters, by characters', () => {
    const long = '记'.repeat(119) + '😀忆尾';
    expect(explanationSelector({ snippet: `  ${long}  ` })).toBe('记'.repeat(119) + '😀...');
    expect(explanationSelector({ selector: ' ', key: 'k1', snippet: 'x' })).toBe('k1');
    expect(explanationSelector({ title: 'a'.repeat(120) })).toBe('a'.repeat(120));
    expect(explanationSelector({ score: 1 })).toBeNull();
  });

  it('shows title, score and text of an item', () => {
    expect(itemView({ path: 'memory/a.md', score: 0.12345, snippet: 'x'.repeat(230) }, 1, 'result')).toEqual({
      title: 'memory/a.md',
      score: '0.123',
      text: `${'x'.repeat(220)}...`,
    });
    expect(itemView({ finalScore: 2, content: 'c' }, 2, 'candidate')).toEqual({ title: '候选 2', score: '2.000', text: 'c' });
    expect(itemView({ finalScore: 2, n: 1 }, 3, 'result')).toEqual({ title: '结果 3', score: null, text: '{"finalScore":2,"n":1}' });
    expect(itemView('plain text', 1, 'result').text).toBe('plain text');
    expect(cutText('短', 220)).toBe('短');
  });
});

describe('live dreaming', () => {
  it('reads the 2026.5.7 payload, which has no time zone, and leaves absent values out', () => {
    const live = liveDreamingOf({ dreaming: { enabled: true, totalSignalCount: 5, groundedSignalCount: 2, promotedToday: 0 } });
    expect(live && liveDreamingLine(live)).toBe('实时状态：总信号 5 · grounded 2 · 今日提升 0');
    const withZone = liveDreamingOf({ dreaming: { timezone: 'Asia/Shanghai', totalSignalCount: 'x' } });
    expect(withZone?.enabled).toBe(false);
    expect(withZone && liveDreamingLine(withZone)).toBe('实时状态：时区 Asia/Shanghai');
    expect(liveDreamingOf({ ok: true })).toBeNull();
  });
});
