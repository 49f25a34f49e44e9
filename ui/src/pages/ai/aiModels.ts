// The models page's logic that needs no React: capability tags, the page form of a model,
// provider names and kinds, the provider list and the default model.
import type {
  AiConfigOverview,
  ConfiguredModel,
  ConfiguredProvider,
  ModelConfig,
  OfficialProviderPreset,
  SuggestedModel,
} from '../../types/ai';

export interface TagInfo {
  tag: string;
  label: string;
  /** Classes of the chip when selected. */
  selectedClass: string;
}

export const MODEL_TAGS: TagInfo[] = [
  { tag: 'image-understanding', label: '图片理解', selectedClass: 'border-sky-300 bg-sky-50 text-sky-700 dark:border-sky-500/40 dark:bg-sky-500/10 dark:text-sky-400' },
  { tag: 'image-generation', label: '图片生成', selectedClass: 'border-cyan-300 bg-cyan-50 text-cyan-700 dark:border-cyan-500/40 dark:bg-cyan-500/10 dark:text-cyan-400' },
  { tag: 'video-understanding', label: '视频理解', selectedClass: 'border-violet-300 bg-violet-50 text-violet-700 dark:border-violet-500/40 dark:bg-violet-500/10 dark:text-violet-400' },
  { tag: 'video-generation', label: '视频生成', selectedClass: 'border-fuchsia-300 bg-fuchsia-50 text-fuchsia-700' },
  {
    tag: 'audio-transcription',
    label: '音频转写',
    selectedClass: 'border-emerald-300 bg-emerald-50 text-emerald-700 dark:border-emerald-500/40 dark:bg-emerald-500/10 dark:text-emerald-400',
  },
  { tag: 'tts', label: '语音播报', selectedClass: 'border-amber-300 bg-amber-50 text-amber-700 dark:border-amber-500/40 dark:bg-amber-500/10 dark:text-amber-300' },
  { tag: 'realtime-transcription', label: '实时转写', selectedClass: 'border-lime-300 bg-lime-50 text-lime-700 dark:border-lime-500/40 dark:bg-lime-500/10 dark:text-lime-400' },
  { tag: 'realtime-voice', label: '实时语音', selectedClass: 'border-rose-300 bg-rose-50 text-rose-700 dark:border-rose-500/40 dark:bg-rose-500/10 dark:text-rose-400' },
  { tag: 'text', label: '文本处理', selectedClass: 'border-border-primary bg-elevated text-text-primary' },
];

const TAG_ORDER = MODEL_TAGS.map((t) => t.tag);

export const OLLAMA_ID = 'ollama';
export const CONNECTIVITY_PLACEHOLDER = '__api_connectivity__';

export function tagInfo(tag: string): TagInfo {
  return MODEL_TAGS.find((t) => t.tag === tag) ?? { tag, label: tag, selectedClass: 'border-border-primary bg-elevated text-text-secondary' };
}

/** Trimmed, lower-cased, non-empty texts without repeats (first kept). */
export function cleanList(values: readonly (string | null | undefined)[] | null | undefined): string[] {
  const out: string[] = [];
  for (const value of values ?? []) {
    const text = (value ?? '').trim().toLowerCase();
    if (text !== '' && !out.includes(text)) out.push(text);
  }
  return out;
}

/** The tags the input kinds of a model give. */
export function derivedTags(input: readonly string[] | null | undefined): string[] {
  const kinds = cleanList(input);
  const tags = ['text'];
  if (kinds.includes('image')) tags.push('image-understanding');
  if (kinds.includes('audio')) tags.push('audio-transcription');
  if (kinds.includes('video')) tags.push('video-understanding');
  return tags;
}

/** The given tags of the table; when none, those of the input kinds. */
export function effectiveTags(
  tags: readonly string[] | null | undefined,
  input: readonly string[] | null | undefined,
): string[] {
  const known = cleanList(tags).filter((tag) => TAG_ORDER.includes(tag));
  if (known.length > 0) return known;
  return derivedTags(input);
}

/** The input kinds a model with these tags reads. */
export function inputKindsOf(tags: readonly string[]): string[] {
  const effective = effectiveTags(tags, []);
  const kinds: string[] = [];
  const add = (...more: string[]) => {
    for (const kind of more) if (!kinds.includes(kind)) kinds.push(kind);
  };
  for (const tag of effective) {
    if (tag === 'text' || tag === 'image-generation' || tag === 'video-generation' || tag === 'tts') add('text');
    else if (tag === 'image-understanding') add('text', 'image');
    else if (tag === 'audio-transcription' || tag === 'realtime-transcription' || tag === 'realtime-voice') add('audio');
    else if (tag === 'video-understanding') add('text', 'video');
  }
  return kinds.length > 0 ? kinds : ['text'];
}

/** The tags a provider's models may carry: text alone for a custom provider. */
export function supportedTags(preset: OfficialProviderPreset | undefined, custom: boolean): string[] {
  if (custom || !preset) return ['text'];
  const found = new Set<string>(['text']);
  for (const model of preset.suggested_models) {
    for (const tag of effectiveTags(model.managerTags, model.input)) found.add(tag);
  }
  return TAG_ORDER.filter((tag) => found.has(tag));
}

/** A model's effective tags within what the provider supports, never empty. */
export function allowedTags(tags: readonly string[], input: readonly string[], supported: readonly string[]): string[] {
  const kept = effectiveTags(tags, input).filter((tag) => supported.includes(tag));
  if (kept.length > 0) return kept;
  if (supported.includes('text')) return ['text'];
  return supported.length > 0 ? [supported[0]] : ['text'];
}

/** A chip click: the tag added or removed, then the effective tags (never empty). */
export function toggleTag(tags: readonly string[], tag: string): string[] {
  const next = tags.includes(tag) ? tags.filter((t) => t !== tag) : [...tags, tag];
  return effectiveTags(next, []);
}

export interface ModelLike {
  id: string;
  name?: string | null;
  api?: string | null;
  input?: string[] | null;
  managerTags?: string[] | null;
  contextWindow?: number | null;
  maxTokens?: number | null;
  reasoning?: boolean | null;
  cost?: ModelConfig['cost'] | null;
}

/** The form the page keeps and save_provider reads. */
export function toPageModel(model: ModelLike, fallbackApi: string | null): ModelConfig {
  const managerTags = effectiveTags(model.managerTags, model.input);
  return {
    id: model.id,
    name: model.name ? model.name : model.id,
    api: model.api ? model.api : fallbackApi,
    input: inputKindsOf(managerTags),
    managerTags,
    contextWindow: model.contextWindow ?? null,
    maxTokens: model.maxTokens ?? null,
    reasoning: model.reasoning ?? false,
    cost: model.cost ?? null,
  };
}

function fromRecord(model: ConfiguredModel | SuggestedModel, api: string | null, fallbackApi: string | null): ModelConfig {
  return toPageModel(
    {
      id: model.id,
      name: model.name,
      api,
      input: model.input,
      managerTags: model.managerTags,
      contextWindow: model.context_window,
      maxTokens: model.max_tokens,
      reasoning: model.reasoning,
    },
    fallbackApi,
  );
}

export function fromConfigured(model: ConfiguredModel, fallbackApi: string | null): ModelConfig {
  return fromRecord(model, model.api_type, fallbackApi);
}

export function fromSuggested(model: SuggestedModel, fallbackApi: string | null): ModelConfig {
  return fromRecord(model, null, fallbackApi);
}

const sameId = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function findConfigured(overview: AiConfigOverview | null, id: string): ConfiguredProvider | undefined {
  return overview?.configured_providers.find((p) => sameId(p.name, id));
}

export function findPreset(catalogue: readonly OfficialProviderPreset[], id: string): OfficialProviderPreset | undefined {
  return catalogue.find((p) => sameId(p.id, id));
}

/** The name the provider is saved under. */
export function saveNameOf(catalogue: readonly OfficialProviderPreset[], overview: AiConfigOverview | null, selected: string): string {
  return findConfigured(overview, selected)?.name ?? findPreset(catalogue, selected)?.id ?? selected.trim();
}

/** The provider's API kind: configured, then its models, then the catalogue, then the custom choice. */
export function apiKindOf(
  catalogue: readonly OfficialProviderPreset[],
  overview: AiConfigOverview | null,
  selected: string,
  customApiType: string,
): string {
  const configured = findConfigured(overview, selected);
  if (configured?.api_type) return configured.api_type;
  const fromModel = configured?.models.find((m) => m.api_type)?.api_type;
  if (fromModel) return fromModel;
  return findPreset(catalogue, selected)?.api_type ?? customApiType;
}

export type ProviderStatus = '未配置' | '本地运行' | '已配置' | '未配置密钥';

export interface ProviderEntry {
  id: string;
  name: string;
  icon: string;
  custom: boolean;
  status: ProviderStatus;
  isDefault: boolean;
}

/** The provider that holds the default model, lower-cased; none without a default. */
export function defaultProviderId(overview: AiConfigOverview | null): string | null {
  const primary = overview?.primary_model;
  if (!primary) return null;
  const owner = overview.configured_providers.find((p) => p.models.some((m) => m.full_id === primary));
  if (owner) return owner.name.toLowerCase();
  return primary.split('/')[0].toLowerCase();
}

/** The left column: catalogue entries, then custom ones; configured first, custom before catalogue. */
export function providerEntries(catalogue: readonly OfficialProviderPreset[], overview: AiConfigOverview | null): ProviderEntry[] {
  const defaultId = defaultProviderId(overview);
  const official = catalogue.map((preset) => {
    const configured = findConfigured(overview, preset.id);
    let status: ProviderStatus = '未配置';
    if (configured) {
      if (preset.id === OLLAMA_ID) status = '本地运行';
      else status = !preset.requires_api_key || configured.has_api_key ? '已配置' : '未配置密钥';
    }
    const ready = !!configured && (preset.id === OLLAMA_ID || !preset.requires_api_key || configured.has_api_key);
    return {
      entry: {
        id: preset.id,
        name: preset.name,
        icon: preset.icon,
        custom: false,
        status,
        isDefault: defaultId === preset.id.toLowerCase(),
      },
      ready,
    };
  });
  const custom = (overview?.configured_providers ?? [])
    .filter((p) => !findPreset(catalogue, p.name))
    .map((p) => ({
      entry: {
        id: p.name,
        name: p.name,
        icon: '🔧',
        custom: true,
        status: '已配置' as ProviderStatus,
        isDefault: defaultId === p.name.toLowerCase(),
      },
      ready: true,
    }));
  const rank = (item: { entry: ProviderEntry; ready: boolean }) => (item.ready ? (item.entry.custom ? 0 : 1) : 2);
  return [...custom, ...official]
    .map((item, index) => ({ item, index }))
    .sort((a, b) => rank(a.item) - rank(b.item) || a.index - b.index)
    .map(({ item }) => item.entry);
}

/** True when `model` of the provider is the default model. */
export function isDefaultModel(primary: string | null | undefined, providerId: string, modelId: string): boolean {
  if (!primary) return false;
  return (
    primary === `${providerId.toLowerCase()}/${modelId}` || primary === `${providerId}/${modelId}` || primary === modelId
  );
}

/** The list save_provider gets: ids and names trimmed, blank ids dropped. */
export function modelsToSave(models: readonly ModelConfig[], apiKind: string): ModelConfig[] {
  return models
    .map((model) => {
      const id = model.id.trim();
      const name = model.name.trim();
      return toPageModel({ ...model, id, name: name === '' ? id : name }, apiKind);
    })
    .filter((model) => model.id !== '');
}

/** The model id of the default that a save of these models would remove; none when it stays. */
export function defaultRemovedBySave(
  primary: string | null | undefined,
  saveName: string,
  selected: string,
  models: readonly ModelConfig[],
): boolean {
  if (!primary) return false;
  for (const prefix of [`${saveName}/`, `${selected}/`]) {
    if (primary.startsWith(prefix)) {
      const id = primary.slice(prefix.length);
      return !models.some((m) => m.id === id);
    }
  }
  return false;
}

/** The Ollama server's address from the base URL field, without any API path. */
export function ollamaServerBase(baseUrl: string): string {
  const dropSlashes = (text: string) => text.replace(/\/+$/, '');
  let base = dropSlashes(baseUrl.trim());
  for (const suffix of ['/api/chat', '/api/generate', '/api/tags', '/api', '/tags', '/models', '/v1']) {
    if (base.endsWith(suffix)) base = dropSlashes(base.slice(0, -suffix.length));
  }
  return base;
}

/** The models of an Ollama "/api/tags" answer; none when it has no list. */
export function ollamaModels(answer: unknown): ModelConfig[] | null {
  const list = (answer as { models?: unknown } | null)?.models;
  if (!Array.isArray(list)) return null;
  return list
    .map((item) => (item as { name?: unknown } | null)?.name)
    .filter((name): name is string => typeof name === 'string')
    .map((name) => ({
      id: name,
      name,
      api: null,
      input: ['text'],
      managerTags: [],
      contextWindow: 4096,
      maxTokens: 4096,
      reasoning: false,
      cost: null,
    }));
}
