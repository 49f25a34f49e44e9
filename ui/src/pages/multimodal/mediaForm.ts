// The media page's form: built from the configuration document (load) and written back into
// a document (save), with the field checks. No React here: the page only holds the state.
import {
  BUILTIN_PROVIDER_IDS,
  BUILTIN_PROVIDERS,
  QWEN_REPLACED_BASE_URL,
  type BuiltinProviderId,
  type MediaKind,
} from './builtinProviders';

export type Json = Record<string, unknown>;
export const MEDIA_KINDS: readonly MediaKind[] = ['image', 'audio', 'video'];

export interface BuiltinMediaPreset {
  id: string;
  label: string;
  provider: string;
  capability: string;
  command: string;
}

export interface OverviewModel {
  id: string;
  name: string;
  input?: string[];
  managerTags?: string[];
}
export interface OverviewProvider {
  name: string;
  models: OverviewModel[];
}
export interface AiOverview {
  configured_providers: OverviewProvider[];
}

export interface MediaEntry {
  id: string;
  kind: 'provider' | 'cli';
  provider: string;
  model: string;
  command: string;
  args: string;
  timeoutSeconds: string;
  rest: Json;
}

export interface MediaSection {
  maxBytes: string;
  entries: MediaEntry[];
  rest: Json;
}

export interface BuiltinSettings {
  apiKey: string;
  baseUrl: string;
  imageModel: string;
  videoModel: string;
  audioModel: string;
}

export interface MediaForm {
  builtin: Record<BuiltinProviderId, BuiltinSettings>;
  concurrency: string;
  imageGeneration: string[];
  videoGeneration: string[];
  ttsProvider: string;
  ttsModel: string;
  ttsSummaryModel: string;
  meet: { provider: string; transcriptionProvider: string; voiceProvider: string; model: string; introMessage: string };
  voiceCall: { enabled: boolean; provider: string; model: string; voice: string };
  media: Record<MediaKind, MediaSection>;
}

const KNOWN_TAGS = [
  'text',
  'image-understanding',
  'image-generation',
  'video-understanding',
  'video-generation',
  'audio-transcription',
  'tts',
  'realtime-transcription',
  'realtime-voice',
];

export const UNDERSTANDING_TAG: Record<MediaKind, string> = {
  image: 'image-understanding',
  audio: 'audio-transcription',
  video: 'video-understanding',
};

const isObject = (value: unknown): value is Json =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const objectAt = (value: unknown, ...keys: string[]): Json | undefined => {
  let node: unknown = value;
  for (const key of keys) {
    if (!isObject(node)) return undefined;
    node = node[key];
  }
  return isObject(node) ? node : undefined;
};
const numberText = (value: unknown): string =>
  typeof value === 'number' && Number.isFinite(value) ? String(value) : '';

let nextEntryId = 0;
export const newEntryId = (): string => `entry-${++nextEntryId}`;

/** The capability tags of a model: its known manager tags, else those implied by its input kinds. */
export function modelTags(model: OverviewModel): string[] {
  const tags: string[] = [];
  for (const raw of model.managerTags ?? []) {
    const tag = typeof raw === 'string' ? raw.trim().toLowerCase() : '';
    if (KNOWN_TAGS.includes(tag) && !tags.includes(tag)) tags.push(tag);
  }
  if (tags.length > 0) return tags;
  const implied = ['text'];
  for (const kind of MEDIA_KINDS) {
    if ((model.input ?? []).includes(kind)) implied.push(UNDERSTANDING_TAG[kind]);
  }
  return implied;
}

export interface ModelChoice {
  value: string;
  label: string;
}

/** Every configured model carrying `tag`, as provider/model with the label "provider / name". */
export function modelChoices(overview: AiOverview | null, tag: string): ModelChoice[] {
  const out: ModelChoice[] = [];
  for (const provider of overview?.configured_providers ?? []) {
    for (const model of provider.models) {
      if (modelTags(model).includes(tag)) {
        out.push({ value: `${provider.name}/${model.id}`, label: `${provider.name} / ${model.name || model.id}` });
      }
    }
  }
  return out;
}

/** The label "provider / name" of a configured model given as provider/model, else the value itself. */
export function modelLabel(overview: AiOverview | null, value: string): string {
  for (const provider of overview?.configured_providers ?? []) {
    for (const model of provider.models) {
      if (`${provider.name}/${model.id}` === value) return `${provider.name} / ${model.name || model.id}`;
    }
  }
  return value;
}

/** The arguments a built-in preset's entry runs with. */
export function presetArgs(id: string): string[] {
  if (/-(image|video)-understanding$/.test(id)) return ['{{MediaPath}}', '{{Prompt}}', '{{MaxChars}}'];
  if (/-audio-transcription$/.test(id)) return ['{{MediaPath}}', '{{Language}}', '{{MaxChars}}'];
  return ['{{MediaPath}}'];
}

/** A script's name: the last path part after "/" or "\", lower-cased, without its extension. */
export function scriptName(command: string): string {
  const parts = command.split(/[\\/]/);
  const base = (parts[parts.length - 1] ?? '').toLowerCase();
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(0, dot) : base;
}

/** The catalogue preset of `kind` a script command stands for, by path or by script name. */
export function matchPreset(
  command: string,
  kind: MediaKind,
  catalogue: readonly BuiltinMediaPreset[],
): BuiltinMediaPreset | undefined {
  const trimmed = command.trim();
  if (trimmed === '') return undefined;
  const name = scriptName(trimmed);
  return catalogue.find(
    (preset) => preset.capability === kind && (preset.command === trimmed || scriptName(preset.command) === name),
  );
}

/** A provider entry with no model chosen: what an empty list shows. Saved only once a model is chosen. */
export function emptyProviderEntry(): MediaEntry {
  return {
    id: newEntryId(),
    kind: 'provider',
    provider: '',
    model: '',
    command: '',
    args: '',
    timeoutSeconds: '',
    rest: {},
  };
}

/** The entry "添加下一顺位" adds: the first model fit for `kind` not in `chosen`, else the first fit one, else none. */
export function nextProviderEntry(overview: AiOverview | null, kind: MediaKind, chosen: ReadonlySet<string>): MediaEntry {
  const choices = modelChoices(overview, UNDERSTANDING_TAG[kind]);
  const pick = choices.find((c) => !chosen.has(c.value)) ?? choices[0];
  const entry = emptyProviderEntry();
  if (pick) {
    const slash = pick.value.indexOf('/');
    entry.provider = pick.value.slice(0, slash);
    entry.model = pick.value.slice(slash + 1);
  }
  return entry;
}

function generationList(value: unknown): string[] {
  const raw: unknown[] =
    typeof value === 'string'
      ? [value]
      : isObject(value)
        ? [value.primary, ...(Array.isArray(value.fallbacks) ? value.fallbacks : [])]
        : [];
  const out: string[] = [];
  for (const item of raw) {
    const t = typeof item === 'string' ? item.trim() : '';
    if (t !== '' && !out.includes(t)) out.push(t);
  }
  return out;
}

function builtinSettings(manager: Json | undefined): Record<BuiltinProviderId, BuiltinSettings> {
  const out = {} as Record<BuiltinProviderId, BuiltinSettings>;
  for (const id of BUILTIN_PROVIDER_IDS) {
    const stored = objectAt(manager, 'multimodalBuiltinProviders', id) ?? {};
    const info = BUILTIN_PROVIDERS[id];
    const pick = (key: string, fallback: string) => (text(stored[key]) !== '' ? text(stored[key]) : fallback);
    let baseUrl = pick('baseUrl', info.defaultBaseUrl);
    if (id === 'qwen') {
      baseUrl = baseUrl.trim();
      if (baseUrl === '' || baseUrl.replace(/\/+$/, '') === QWEN_REPLACED_BASE_URL) baseUrl = info.defaultBaseUrl;
    }
    out[id] = {
      apiKey: text(stored.apiKey),
      baseUrl,
      imageModel: pick('imageModel', info.defaultModels.image),
      videoModel: pick('videoModel', info.defaultModels.video),
      audioModel: pick('audioModel', info.defaultModels.audio),
    };
  }
  return out;
}

function loadSection(value: unknown): MediaSection {
  const section = isObject(value) ? value : {};
  const { maxBytes, models, ...rest } = section;
  const entries: MediaEntry[] = (Array.isArray(models) ? models : []).filter(isObject).map((entry) => {
    const { type, provider, model, command, args, timeoutSeconds, ...others } = entry;
    return {
      id: newEntryId(),
      kind: type === 'cli' ? 'cli' : 'provider',
      provider: text(provider),
      model: text(model),
      command: text(command),
      args: (Array.isArray(args) ? args : []).filter((a): a is string => typeof a === 'string').join('\n'),
      timeoutSeconds: numberText(timeoutSeconds),
      rest: others,
    };
  });
  return {
    maxBytes: numberText(maxBytes),
    entries: entries.length > 0 ? entries : [emptyProviderEntry()],
    rest,
  };
}

/** The form for a configuration view (with meta.manager). */
export function loadForm(document: unknown): MediaForm {
  const media = objectAt(document, 'tools', 'media');
  const defaults = objectAt(document, 'agents', 'defaults');
  const tts = objectAt(document, 'messages', 'tts');
  const ttsProvider = text(tts?.provider);
  const meet = objectAt(document, 'plugins', 'entries', 'google-meet', 'config', 'realtime');
  const call = objectAt(document, 'plugins', 'entries', 'voice-call', 'config', 'realtime');
  const callProvider = text(call?.provider);
  return {
    builtin: builtinSettings(objectAt(document, 'meta', 'manager')),
    concurrency:
      typeof media?.concurrency === 'number' && Number.isFinite(media.concurrency) ? String(media.concurrency) : '2',
    imageGeneration: generationList(defaults?.imageGenerationModel),
    videoGeneration: generationList(defaults?.videoGenerationModel),
    ttsProvider,
    ttsModel: ttsProvider === '' ? '' : text(objectAt(tts, 'providers', ttsProvider)?.model),
    ttsSummaryModel: text(tts?.summaryModel),
    meet: {
      provider: text(meet?.provider),
      transcriptionProvider: text(meet?.transcriptionProvider),
      voiceProvider: text(meet?.voiceProvider),
      model: text(meet?.model),
      introMessage: text(meet?.introMessage),
    },
    voiceCall: {
      enabled: call?.enabled === true,
      provider: callProvider,
      model: callProvider === '' ? '' : text(objectAt(call, 'providers', callProvider)?.model),
      voice: callProvider === '' ? '' : text(objectAt(call, 'providers', callProvider)?.voice),
    },
    media: {
      image: loadSection(media?.image),
      audio: loadSection(media?.audio),
      video: loadSection(media?.video),
    },
  };
}

// ---- field checks

export const FIELD_LABELS = { concurrency: '并发数量', maxBytes: '文件大小上限', timeout: '单条方案超时时间' };

/** The error of one number field, or '' when it passes. */
export function checkNumber(value: string, label: string, required: boolean, min = 1): string {
  const t = value.trim();
  if (t === '') return required ? `${label}不能为空。` : '';
  if (!/^\d+$/.test(t)) return `${label}只能填写整数。`;
  if (Number(t) < min) return `${label}必须大于等于 ${min}。`;
  return '';
}

export const concurrencyKey = 'general.concurrency';
export const maxBytesKey = (kind: MediaKind) => `${kind}.maxBytes`;
export const timeoutKey = (kind: MediaKind, entryId: string) => `${kind}.entries.${entryId}.timeoutSeconds`;
export const apiKeyKey = (provider: BuiltinProviderId) => `builtin.${provider}.apiKey`;

/** The built-in providers whose presets a script entry of any media uses. */
export function providersInUse(form: MediaForm, catalogue: readonly BuiltinMediaPreset[]): BuiltinProviderId[] {
  const used: BuiltinProviderId[] = [];
  for (const kind of MEDIA_KINDS) {
    for (const entry of form.media[kind].entries) {
      if (entry.kind !== 'cli') continue;
      const preset = matchPreset(entry.command, kind, catalogue);
      const provider = preset?.provider as BuiltinProviderId | undefined;
      if (provider && BUILTIN_PROVIDER_IDS.includes(provider) && !used.includes(provider)) used.push(provider);
    }
  }
  return used;
}

/** Every field error of the form, keyed by field, in the page's order. */
export function validateForm(form: MediaForm, catalogue: readonly BuiltinMediaPreset[]): Record<string, string> {
  const errors: Record<string, string> = {};
  const put = (key: string, message: string) => {
    if (message !== '') errors[key] = message;
  };
  put(concurrencyKey, checkNumber(form.concurrency, FIELD_LABELS.concurrency, true));
  for (const kind of MEDIA_KINDS) {
    put(maxBytesKey(kind), checkNumber(form.media[kind].maxBytes, FIELD_LABELS.maxBytes, false));
    for (const entry of form.media[kind].entries) {
      put(timeoutKey(kind, entry.id), checkNumber(entry.timeoutSeconds, FIELD_LABELS.timeout, false));
    }
  }
  for (const provider of providersInUse(form, catalogue)) {
    if (form.builtin[provider].apiKey.trim() === '') put(apiKeyKey(provider), BUILTIN_PROVIDERS[provider].keyError);
  }
  return errors;
}

export type SectionKey = 'general' | 'image' | 'audio' | 'video' | 'tts' | 'realtime';

/** The section showing a field: its key's first part when it names one, else general. */
export function sectionOfField(key: string): SectionKey {
  const head = key.split('.')[0];
  return head === 'tts' || head === 'image' || head === 'audio' || head === 'video' ? head : 'general';
}

// ---- save

function setText(target: Json, key: string, value: string): void {
  const t = value.trim();
  if (t === '') delete target[key];
  else target[key] = t;
}

function ensureObject(parent: Json, key: string): Json {
  if (!isObject(parent[key])) parent[key] = {};
  return parent[key] as Json;
}

function setNumber(target: Json, key: string, value: string): void {
  const t = value.trim();
  if (t === '') delete target[key];
  else target[key] = Number(t);
}

function saveGeneration(defaults: Json, key: string, list: string[]): void {
  const models: string[] = [];
  for (const item of list) {
    const t = item.trim();
    if (t !== '' && !models.includes(t)) models.push(t);
  }
  if (models.length === 0) {
    delete defaults[key];
    return;
  }
  const kept = isObject(defaults[key]) ? { ...(defaults[key] as Json) } : {};
  kept.primary = models[0];
  if (models.length > 1) kept.fallbacks = models.slice(1);
  else delete kept.fallbacks;
  defaults[key] = kept;
}

function savedEntry(entry: MediaEntry, kind: MediaKind, catalogue: readonly BuiltinMediaPreset[]): Json | null {
  const out: Json = { ...entry.rest };
  setNumber(out, 'timeoutSeconds', entry.timeoutSeconds);
  if (entry.kind === 'cli') {
    const preset = matchPreset(entry.command, kind, catalogue);
    const command = preset ? preset.command : entry.command.trim();
    if (command === '') return null;
    out.type = 'cli';
    out.command = command;
    out.args = preset
      ? presetArgs(preset.id)
      : entry.args
          .split('\n')
          .map((line) => line.trim())
          .filter((line) => line !== '');
    delete out.provider;
    delete out.model;
    return out;
  }
  const provider = entry.provider.trim();
  const model = entry.model.trim();
  if (provider === '' || model === '') return null;
  out.type = 'provider';
  out.provider = provider;
  out.model = model;
  delete out.command;
  delete out.args;
  return out;
}

/**
 * The document to save: `base` (a fresh read of the configuration view) with the keys the page
 * owns written from the form; every other key stays as `base` has it.
 */
export function buildSaveDocument(base: unknown, form: MediaForm, catalogue: readonly BuiltinMediaPreset[]): Json {
  const doc: Json = isObject(base) ? structuredClone(base) : {};
  const tools = ensureObject(doc, 'tools');
  const media = ensureObject(tools, 'media');
  const defaults = ensureObject(ensureObject(doc, 'agents'), 'defaults');
  const tts = ensureObject(ensureObject(doc, 'messages'), 'tts');
  const ttsProviders = ensureObject(tts, 'providers');
  const builtin = ensureObject(ensureObject(ensureObject(doc, 'meta'), 'manager'), 'multimodalBuiltinProviders');

  setNumber(media, 'concurrency', form.concurrency);
  delete media.models;

  const first = form.media.image.entries[0];
  if (first && first.kind === 'provider' && first.provider.trim() !== '' && first.model.trim() !== '') {
    defaults.imageModel = { primary: `${first.provider.trim()}/${first.model.trim()}` };
  } else {
    delete defaults.imageModel;
  }
  saveGeneration(defaults, 'imageGenerationModel', form.imageGeneration);
  saveGeneration(defaults, 'videoGenerationModel', form.videoGeneration);

  for (const id of BUILTIN_PROVIDER_IDS) {
    const target = ensureObject(builtin, id);
    const settings = form.builtin[id];
    for (const key of ['apiKey', 'baseUrl', 'imageModel', 'videoModel', 'audioModel'] as const) {
      setText(target, key, settings[key]);
    }
  }

  for (const kind of MEDIA_KINDS) {
    const section = form.media[kind];
    const out: Json = { ...section.rest };
    delete out.enabled;
    delete out.timeoutSeconds;
    setNumber(out, 'maxBytes', section.maxBytes);
    const models = section.entries
      .map((entry) => savedEntry(entry, kind, catalogue))
      .filter((entry): entry is Json => entry !== null);
    if (models.length > 0) out.models = models;
    else delete out.models;
    if (Object.keys(out).length > 0) media[kind] = out;
    else delete media[kind];
  }

  const ttsProvider = form.ttsProvider.trim();
  if (ttsProvider !== '') {
    tts.provider = ttsProvider;
    setText(ensureObject(ttsProviders, ttsProvider), 'model', form.ttsModel);
  } else {
    delete tts.provider;
  }
  setText(tts, 'summaryModel', form.ttsSummaryModel);

  const meetFields = Object.values(form.meet).some((value) => value.trim() !== '');
  if (meetFields || objectAt(doc, 'plugins', 'entries', 'google-meet', 'config', 'realtime')) {
    const realtime = ['entries', 'google-meet', 'config', 'realtime'].reduce(ensureObject, ensureObject(doc, 'plugins'));
    for (const key of ['provider', 'transcriptionProvider', 'voiceProvider', 'model', 'introMessage'] as const) {
      setText(realtime, key, form.meet[key]);
    }
  }

  const call = form.voiceCall;
  const callFields = [call.provider, call.model, call.voice].some((value) => value.trim() !== '');
  if (call.enabled || callFields || objectAt(doc, 'plugins', 'entries', 'voice-call', 'config', 'realtime')) {
    const realtime = ['entries', 'voice-call', 'config', 'realtime'].reduce(ensureObject, ensureObject(doc, 'plugins'));
    realtime.enabled = call.enabled;
    setText(realtime, 'provider', call.provider);
    const provider = call.provider.trim();
    if (provider !== '') {
      const entry = ensureObject(ensureObject(realtime, 'providers'), provider);
      setText(entry, 'model', call.model);
      setText(entry, 'voice', call.voice);
    }
  }
  return doc;
}
