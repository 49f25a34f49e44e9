// What the memory page makes of OpenClaw's memory JSON and of the core's failure texts:
// plain functions, no React.
type JsonObject = Record<string, unknown>;

export function objectOf(value: unknown): JsonObject | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as JsonObject) : null;
}

/** A shown value: a non-blank text trimmed, a finite number or a boolean as text; else null. */
export function textOf(value: unknown): string | null {
  if (typeof value === 'string') {
    const trimmed = value.trim();
    return trimmed === '' ? null : trimmed;
  }
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : null;
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  return null;
}

/** The first shown value among `keys` of `object`. */
export function firstText(object: JsonObject | null, keys: readonly string[]): string | null {
  if (!object) return null;
  for (const key of keys) {
    const text = textOf(object[key]);
    if (text !== null) return text;
  }
  return null;
}

function finiteNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** Cut by characters (never inside one) to `limit`, with "..." after a cut. */
export function cutText(text: string, limit: number): string {
  const chars = Array.from(text);
  return chars.length > limit ? `${chars.slice(0, limit).join('')}...` : text;
}

export function formatScore(value: number): string {
  return value.toFixed(3);
}

// ---- status summary

export interface AgentStatus {
  label: string;
  files: number;
  chunks: number;
  dirty: boolean;
  embeddingsReady: boolean;
  providerUnavailable: boolean;
  ftsOnly: boolean;
}

export interface StatusSummary {
  agents: AgentStatus[];
  totalFiles: number;
  totalChunks: number;
  dirtyCount: number;
  readyCount: number;
  withoutFiles: string[];
  withoutProvider: string[];
  ftsOnly: string[];
}

function agentLabel(entry: JsonObject, position: number): string {
  const name = textOf(entry.agentName);
  const id = textOf(entry.agentId);
  if (name !== null && id !== null) return name === id ? name : `${name} (${id})`;
  return name ?? id ?? `Agent ${position}`;
}

/** The per-agent view of a `memory status` answer (an array, or one object as a one-entry array). */
export function statusSummary(status: unknown): StatusSummary {
  const entries = (Array.isArray(status) ? status : status === null || status === undefined ? [] : [status])
    .map(objectOf)
    .filter((entry): entry is JsonObject => entry !== null);
  const agents = entries.map((entry, index): AgentStatus => {
    const inner = objectOf(entry.status);
    const custom = objectOf(inner?.custom);
    const embeddingsReady = objectOf(entry.embeddingProbe)?.ok === true;
    return {
      label: agentLabel(entry, index + 1),
      files: finiteNumber(objectOf(entry.scan)?.totalFiles) ?? finiteNumber(inner?.files) ?? 0,
      chunks: finiteNumber(inner?.chunks) ?? 0,
      dirty: inner?.dirty === true,
      embeddingsReady,
      providerUnavailable: !embeddingsReady || textOf(custom?.providerUnavailableReason) !== null,
      ftsOnly: custom?.searchMode === 'fts-only',
    };
  });
  return {
    agents,
    totalFiles: agents.reduce((sum, agent) => sum + agent.files, 0),
    totalChunks: agents.reduce((sum, agent) => sum + agent.chunks, 0),
    dirtyCount: agents.filter((agent) => agent.dirty).length,
    readyCount: agents.filter((agent) => agent.embeddingsReady).length,
    withoutFiles: agents.filter((agent) => agent.files === 0).map((agent) => agent.label),
    withoutProvider: agents.filter((agent) => agent.providerUnavailable).map((agent) => agent.label),
    ftsOnly: agents.filter((agent) => agent.ftsOnly).map((agent) => agent.label),
  };
}

export interface StatusTile {
  label: string;
  value: string;
}

const PLAIN_STATUS_TILES: readonly [string, readonly string[]][] = [
  ['插件', ['plugin', 'provider', 'slot']],
  ['状态', ['status', 'mode']],
  ['工作区', ['workspace', 'scope']],
  ['索引状态', ['indexStatus', 'index_state']],
  ['向量存储', ['vectorStore', 'vector_store']],
  ['Dreaming', ['dreaming', 'dreamingEnabled']],
];

/** The status tiles: the summary's six with agents, else the plain values of a status object. */
export function statusTiles(status: unknown, summary: StatusSummary): StatusTile[] {
  const count = summary.agents.length;
  if (count > 0) {
    const ftsCount = summary.ftsOnly.length;
    return [
      { label: '工作区', value: `${count} 个` },
      { label: 'Memory 文件', value: `${summary.totalFiles} 个` },
      { label: '索引块', value: `${summary.totalChunks} 个` },
      {
        label: 'Embeddings',
        value: summary.readyCount === count ? '已就绪' : `${summary.readyCount}/${count} 就绪`,
      },
      {
        label: '检索模式',
        value: ftsCount === count ? 'FTS-only' : ftsCount > 0 ? '部分 FTS-only' : '语义检索可用',
      },
      { label: '待同步', value: summary.dirtyCount > 0 ? `${summary.dirtyCount} 个工作区` : '无' },
    ];
  }
  const object = objectOf(status);
  if (!object) return [];
  const tiles: StatusTile[] = [];
  for (const [label, keys] of PLAIN_STATUS_TILES) {
    for (const key of keys) {
      const value = object[key];
      if (typeof value === 'string' || typeof value === 'number' || typeof value === 'boolean') {
        tiles.push({ label, value: String(value) });
        break;
      }
    }
  }
  return tiles;
}

export interface ReadinessWarning {
  title: string;
  lines: string[];
  /** "去配置": the memory provider is missing. */
  needsProvider: boolean;
  /** "打开配置目录": some workspace has no memory files. */
  needsFiles: boolean;
}

const PROVIDER_LINES = [
  '当前还没有可用的“记忆模型”。聊天模型负责对话；Memory Search 还需要一个专门用来给记忆做向量索引的模型，这两者不是一回事。',
  '可选方案很简单：1）本地模型 `local`；2）Ollama 的 embedding 模型；3）OpenAI / Gemini / Voyage / Mistral / DeepInfra 这类支持 embeddings 的 provider。',
  '配好后回到这里点“刷新状态”，看到 Embeddings 变成“已就绪”就可以正常搜索了。',
];

/** The warning under the tiles, or null when everything is ready or nothing is known. */
export function readinessWarning(summary: StatusSummary): ReadinessWarning | null {
  const count = summary.agents.length;
  if (count === 0) return null;
  const lines: string[] = [];
  const needsFiles = summary.withoutFiles.length > 0;
  if (summary.withoutFiles.length === count) {
    lines.push(`当前 ${count} 个工作区都还没有可索引的记忆文件。需要在各自 workspace 下放置 \`MEMORY.md\` 或 \`memory/*.md\`。`);
  } else if (needsFiles) {
    lines.push(`这些工作区当前还没有索引到记忆文件：${summary.withoutFiles.join('、')}。`);
  }
  const needsProvider = summary.withoutProvider.length === count;
  if (needsProvider) {
    lines.push(...PROVIDER_LINES);
  } else if (summary.ftsOnly.length > 0) {
    lines.push(`这些工作区当前仍在使用 FTS-only：${summary.ftsOnly.join('、')}。`);
  }
  if (lines.length === 0) return null;
  return {
    title: needsProvider ? '记忆搜索还差一步配置' : '当前 Memory 检索还没真正可用',
    lines,
    needsProvider,
    needsFiles,
  };
}

// ---- failure texts

export const GATEWAY_UNREACHABLE = '无法连接本地 Gateway';

const SLOT_DISABLED = '当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。';
const LEGACY_ALLOW = '检测到旧的 Memory 插件标识：`plugins.allow` 里仍包含 `memory`；当前应改为 `memory-core`。';

interface HintRule {
  holds: (line: string) => boolean;
  text: (line: string) => string;
}

const has = (line: string, ...parts: string[]) => parts.every((part) => line.includes(part));
const hasAny = (line: string, ...parts: string[]) => parts.some((part) => line.includes(part));

const HINT_RULES: readonly HintRule[] = [
  {
    holds: (line) => has(line, '当前未启用 Memory CLI'),
    text: () => '当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。',
  },
  {
    holds: (line) => hasAny(line, 'plugins.slots.memory', 'Active memory plugin') || has(line, 'slot', 'memory', 'none'),
    text: () => SLOT_DISABLED,
  },
  { holds: (line) => has(line, 'plugin not found: memory'), text: () => LEGACY_ALLOW },
  {
    holds: (line) => has(line, 'plugin not found:', 'stale config entry ignored'),
    text: (line) =>
      `检测到失效的插件配置项：${line}。这通常是旧版本把 skill 误写进了 \`plugins.allow\` 或 \`plugins.entries\`，建议先清理后再读取 Memory 状态。`,
  },
  {
    holds: (line) => has(line, 'duplicate plugin id detected'),
    text: (line) => `检测到重复插件 ID 警告：${line}。通常是 bundled 与全局插件目录重复，建议先清理重复插件副本。`,
  },
  {
    holds: (line) => has(line, "unknown command 'memory'"),
    text: () =>
      '当前 openclaw 运行时还没有挂出 `memory` 子命令。通常是 Memory 插槽被禁用，或本地仍残留旧的 `memory` 插件标识。',
  },
  {
    holds: (line) => has(line, 'Memory search disabled.'),
    text: () =>
      '当前 Memory Search 仍是关闭状态。请检查 `agents.defaults.memorySearch.enabled` 是否为 `true`，以及 memory provider / API Key 是否可用。',
  },
  {
    holds: (line) => hasAny(line, GATEWAY_UNREACHABLE, 'gateway closed'),
    text: () => '无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。',
  },
  {
    holds: (line) =>
      hasAny(
        line,
        'pairing required',
        'scope upgrade requires approval',
        'device scope upgrade requires approval',
        'device role upgrade requires approval',
      ),
    text: () => '当前 Gateway 连接需要重新配对或批准权限升级，实时状态暂不可用。',
  },
  {
    holds: (line) =>
      hasAny(line, 'missing scope: operator.read', 'missing scope operator.read', 'This connection is missing operator.read'),
    text: () => '当前 Gateway Token 缺少 `operator.read` 权限，已自动回退到本地配置摘要。',
  },
];

/** A failure text as the page shows it: a known cause as its hint, else its telling line. */
export function memoryHint(text: string): string {
  const lines = text
    .replace(/\\n/g, '\n')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('Config warnings:') && !line.startsWith('- plugins.entries.'));
  for (const rule of HINT_RULES) {
    const line = lines.find(rule.holds);
    if (line !== undefined) return rule.text(line);
  }
  return lines.find((line) => line.startsWith('Error:')) ?? lines[0] ?? text;
}

const REPAIRABLE = [
  '当前未启用 Memory CLI',
  '当前 Memory 插槽已被禁用',
  '检测到旧的 Memory 插件标识',
  '当前 openclaw CLI 版本不支持 memory 子命令',
];

/** Whether the status error is one that "快速启用 Memory CLI" repairs. */
export function needsPluginRepair(statusError: string | null): boolean {
  return statusError !== null && REPAIRABLE.some((text) => statusError.includes(text));
}

/** True only when `agents.defaults.memorySearch.enabled` is exactly true. */
export function memorySearchEnabledOf(config: unknown): boolean {
  const defaults = objectOf(objectOf(objectOf(config)?.agents)?.defaults);
  return objectOf(defaults?.memorySearch)?.enabled === true;
}

/** The status error that the configuration itself explains, or null. */
export function configStatusError(config: unknown): string | null {
  const root = objectOf(config);
  const memorySearch = objectOf(objectOf(objectOf(root?.agents)?.defaults)?.memorySearch);
  if (memorySearch?.enabled === false) {
    return '当前 Memory Search 已被配置关闭：`agents.defaults.memorySearch.enabled` 现在是 `false`。这和聊天主模型、服务启动状态无关，需要先打开该开关。';
  }
  const plugins = objectOf(root?.plugins);
  const slot = objectOf(plugins?.slots)?.memory;
  const slotNone = typeof slot === 'string' && slot.trim().toLowerCase() === 'none';
  const legacyAllow = Array.isArray(plugins?.allow) && plugins.allow.includes('memory');
  if (slotNone && legacyAllow) {
    return '当前 Memory 插槽已被禁用：`plugins.slots.memory` 是 `none`；同时 `plugins.allow` 里仍残留旧的 `memory` 标识，建议切换到 `memory-core`。';
  }
  if (slotNone) return SLOT_DISABLED;
  if (legacyAllow) return LEGACY_ALLOW;
  return null;
}

// ---- index, search and promotion answers

const INDEX_TRIGGERED = '已触发 Memory 索引，状态刷新后可查看最新结果。';

function firstNumberText(object: JsonObject, keys: readonly string[]): string | null {
  for (const key of keys) {
    const value = finiteNumber(object[key]);
    if (value !== null) return String(value);
  }
  return null;
}

/** The message after "强制重建索引", from the refreshed status and the command's answer. */
export function indexResultMessage(summary: StatusSummary, result: unknown): string {
  const count = summary.agents.length;
  if (count > 0 && summary.totalFiles === 0) {
    return `索引命令已执行，但当前 ${count} 个工作区都还没有可索引的记忆文件，所以这里只是更新了空索引。请先在各 workspace 下补充 \`MEMORY.md\` 或 \`memory/*.md\`。`;
  }
  if (count > 0 && summary.withoutProvider.length === count) {
    return '索引命令已执行，但记忆搜索还缺少可用的“记忆模型”。聊天主模型负责对话，Memory Search 还需要一个专门用来给记忆做索引的模型。请到设置里为 Memory Search 补充可用 provider 后，再刷新状态。';
  }
  const object = objectOf(result);
  if (!object) return INDEX_TRIGGERED;
  const text = firstText(object, ['message', 'summary', 'statusText', 'status', 'result']);
  if (text !== null) return text;
  const processed = firstNumberText(object, ['indexed', 'indexedCount', 'count', 'items']);
  const scanned = firstNumberText(object, ['scanned', 'scannedCount', 'processed']);
  const parts = [
    ...(processed !== null ? [`已处理 ${processed} 条`] : []),
    ...(scanned !== null ? [`扫描 ${scanned} 条`] : []),
  ];
  return parts.length > 0 ? `索引完成，${parts.join('，')}。` : INDEX_TRIGGERED;
}

/** The first array under one of `keys`, else an empty list. */
export function firstArray(result: unknown, keys: readonly string[]): unknown[] {
  const object = objectOf(result);
  if (!object) return [];
  for (const key of keys) {
    if (Array.isArray(object[key])) return object[key] as unknown[];
  }
  return [];
}

export const SEARCH_RESULT_KEYS = ['results', 'hits', 'items', 'matches', 'memories'] as const;
export const CANDIDATE_KEYS = ['candidates', 'items', 'promotions', 'results'] as const;

export interface ItemView {
  title: string;
  score: string | null;
  text: string;
}

const ITEM_TEXT_KEYS = ['snippet', 'text', 'content', 'preview', 'summary', 'excerpt'];

/** A search result ("结果 N") or a promotion candidate ("候选 N") as its card shows it. */
export function itemView(item: unknown, position: number, kind: 'result' | 'candidate'): ItemView {
  const object = objectOf(item);
  const title = firstText(object, ['title', 'key', 'path', 'id', 'selector']) ?? `${kind === 'result' ? '结果' : '候选'} ${position}`;
  const score = finiteNumber(object?.score) ?? (kind === 'candidate' ? finiteNumber(object?.finalScore) : null);
  let text: string;
  if (typeof item === 'string') text = item;
  else text = firstText(object, ITEM_TEXT_KEYS) ?? JSON.stringify(item) ?? '';
  return { title, score: score === null ? null : formatScore(score), text: cutText(text, 220) };
}

/** The selector "候选解释" asks about, cut to 120 characters; null when the candidate has none. */
export function explanationSelector(candidate: unknown): string | null {
  const text = firstText(objectOf(candidate), ['selector', 'key', 'path', 'snippet', 'title', 'summary', 'content']);
  return text === null ? null : cutText(text, 120);
}

// ---- dreaming

export interface LiveDreaming {
  enabled: boolean;
  timezone: string | null;
  totalSignalCount: number | null;
  groundedSignalCount: number | null;
  promotedToday: number | null;
}

/** The live values of a "doctor.memory.status" payload; null without a `dreaming` object. */
export function liveDreamingOf(payload: unknown): LiveDreaming | null {
  const dreaming = objectOf(objectOf(payload)?.dreaming);
  if (!dreaming) return null;
  return {
    enabled: dreaming.enabled === true,
    timezone: textOf(dreaming.timezone),
    totalSignalCount: finiteNumber(dreaming.totalSignalCount),
    groundedSignalCount: finiteNumber(dreaming.groundedSignalCount),
    promotedToday: finiteNumber(dreaming.promotedToday),
  };
}

/** "实时状态：" and the present values joined by " · ". */
export function liveDreamingLine(live: LiveDreaming): string {
  const parts = [
    live.totalSignalCount !== null ? `总信号 ${live.totalSignalCount}` : null,
    live.groundedSignalCount !== null ? `grounded ${live.groundedSignalCount}` : null,
    live.promotedToday !== null ? `今日提升 ${live.promotedToday}` : null,
    live.timezone !== null ? `时区 ${live.timezone}` : null,
  ].filter((part): part is string => part !== null);
  return `实时状态：${parts.join(' · ')}`;
}

// ---- workspace files

/** The sentence under a file's name. */
export function fileDescription(name: string, category: string, relativePath: string): string {
  if (name === 'MEMORY.md') return '长期记忆主文件，会承接人工维护内容和提升后的稳定记忆。';
  if (name.toLowerCase() === 'dreams.md') return 'Dreaming 输出日志，记录 light / REM / deep 阶段的整理结果。';
  if (category === 'dreaming') return 'Dreaming 分阶段写入的细分记录文件，便于排查自动整理过程。';
  if (relativePath.trim() !== '') return 'Memory 插件生成的工作区文件，可直接在这里查看和编辑。';
  return '当前配置目录里的记忆文件。';
}
