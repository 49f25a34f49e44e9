import { describe, expect, it } from 'vitest';

import {
  allowedTags,
  apiKindOf,
  defaultRemovedBySave,
  derivedTags,
  effectiveTags,
  inputKindsOf,
  isDefaultModel,
  modelsToSave,
  ollamaModels,
  ollamaServerBase,
  providerEntries,
  saveNameOf,
  supportedTags,
  toPageModel,
  toggleTag,
} from '../aiModels';
import { CATALOGUE, OPENAI, configured, configuredModel, overview } from './aiFixtures';

describe('tag and input helpers', () => {
  it.each([
    ['no kinds', [], ['text']],
    ['image, audio, video in table order', ['video', ' Image ', 'audio'], ['text', 'image-understanding', 'audio-transcription', 'video-understanding']],
    ['repeats and blanks', ['image', 'IMAGE', ''], ['text', 'image-understanding']],
  ])('derived tags: %s', (_name, input, want) => {
    expect(derivedTags(input)).toEqual(want);
  });

  it.each([
    ['known tags kept, unknown dropped', ['TTS', 'nonsense', 'tts'], ['text'], ['tts']],
    ['none known falls back to input', ['nonsense'], ['text', 'audio'], ['text', 'audio-transcription']],
    ['nothing at all', [], [], ['text']],
  ])('effective tags: %s', (_name, tags, input, want) => {
    expect(effectiveTags(tags, input)).toEqual(want);
  });

  it.each([
    ['text-only tags', ['image-generation', 'tts'], ['text']],
    ['understanding', ['image-understanding', 'video-understanding'], ['text', 'image', 'video']],
    ['audio only', ['realtime-voice'], ['audio']],
    ['mixed order kept', ['audio-transcription', 'text'], ['audio', 'text']],
    ['unknown tags give text', ['bogus'], ['text']],
  ])('input kinds: %s', (_name, tags, want) => {
    expect(inputKindsOf(tags)).toEqual(want);
  });

  it('supported tags: text for custom providers, table order for the catalogue', () => {
    expect(supportedTags(OPENAI, true)).toEqual(['text']);
    expect(supportedTags(undefined, false)).toEqual(['text']);
    expect(supportedTags(OPENAI, false)).toEqual(['image-understanding', 'image-generation', 'text']);
  });

  it.each([
    ['kept within support', ['image-generation', 'tts'], [], ['image-generation', 'text'], ['image-generation']],
    ['nothing left gives text', ['tts'], [], ['image-generation', 'text'], ['text']],
    ['no text supported gives the first', ['tts'], [], ['image-generation'], ['image-generation']],
    ['no support at all', ['tts'], [], [], ['text']],
  ])('allowed tags: %s', (_name, tags, input, supported, want) => {
    expect(allowedTags(tags, input, supported)).toEqual(want);
  });

  it('toggling the last tag off leaves text', () => {
    expect(toggleTag(['tts'], 'tts')).toEqual(['text']);
    expect(toggleTag(['text'], 'image-generation')).toEqual(['text', 'image-generation']);
  });

  it('page form fills names, kinds and nulls', () => {
    expect(toPageModel({ id: 'm', name: '', input: ['image'] }, 'openai-completions')).toEqual({
      id: 'm',
      name: 'm',
      api: 'openai-completions',
      input: ['text', 'image'],
      managerTags: ['text', 'image-understanding'],
      contextWindow: null,
      maxTokens: null,
      reasoning: false,
      cost: null,
    });
    expect(toPageModel({ id: 'm', api: 'anthropic-messages', reasoning: true, contextWindow: 8 }, 'x')).toMatchObject({
      api: 'anthropic-messages',
      reasoning: true,
      contextWindow: 8,
    });
  });
});

describe('save name and API kind', () => {
  const config = overview([
    configured('OpenAI', ['gpt-5.5'], { api_type: null, models: [configuredModel('OpenAI', 'a'), configuredModel('OpenAI', 'b', { api_type: 'openai-responses' })] }),
    configured('mine', ['m'], { api_type: 'anthropic-messages' }),
  ]);
  it.each([
    ['configured name wins over the catalogue id', 'openai', 'OpenAI', 'openai-responses'],
    ['catalogue entry', 'deepseek', 'deepseek', 'openai-completions'],
    ['custom provider', 'MINE', 'mine', 'anthropic-messages'],
    ['unknown takes the dialog choice', '  new-one ', 'new-one', 'ollama'],
  ])('%s', (_name, selected, name, kind) => {
    expect(saveNameOf(CATALOGUE, config, selected)).toBe(name);
    expect(apiKindOf(CATALOGUE, config, selected, 'ollama')).toBe(kind);
  });
});

describe('provider list', () => {
  it('orders configured first, custom before catalogue, and marks the default', () => {
    const config = overview(
      [
        configured('zeta', ['z']),
        configured('deepseek', ['deepseek-chat'], { has_api_key: true }),
        configured('OpenAI', ['gpt-5.5']),
        configured('ollama', ['gemma4']),
        configured('alpha', ['a']),
      ],
      'ollama/gemma4',
    );
    const entries = providerEntries(CATALOGUE, config);
    expect(entries.map((e) => [e.id, e.status, e.custom, e.isDefault])).toEqual([
      ['zeta', '已配置', true, false],
      ['alpha', '已配置', true, false],
      ['ollama', '本地运行', false, true],
      ['deepseek', '已配置', false, false],
      ['openai', '未配置密钥', false, false],
    ]);
  });

  it('lists an empty configuration as not configured, in catalogue order', () => {
    expect(providerEntries(CATALOGUE, overview([])).map((e) => [e.id, e.status])).toEqual([
      ['ollama', '未配置'],
      ['openai', '未配置'],
      ['deepseek', '未配置'],
    ]);
  });

  it('finds the default provider by the text before the first slash when no model matches', () => {
    const entries = providerEntries(CATALOGUE, overview([], 'DeepSeek/gone'));
    expect(entries.find((e) => e.isDefault)?.id).toBe('deepseek');
  });

  it.each([
    ['lower-cased provider', 'openai/gpt', 'OpenAI', 'gpt', true],
    ['as written', 'OpenAI/gpt', 'OpenAI', 'gpt', true],
    ['bare id', 'gpt', 'OpenAI', 'gpt', true],
    ['other model', 'openai/gpt-2', 'openai', 'gpt', false],
    ['no default', null, 'openai', 'gpt', false],
  ])('default model: %s', (_name, primary, provider, model, want) => {
    expect(isDefaultModel(primary, provider, model)).toBe(want);
  });
});

describe('save payload', () => {
  it('trims ids and names, drops blank ids and fills the kind', () => {
    const list = modelsToSave(
      [toPageModel({ id: ' a ', name: '  ' }, null), toPageModel({ id: '   ', name: 'x' }, null), toPageModel({ id: 'b', name: ' B ' }, null)],
      'openai-completions',
    );
    expect(list.map((m) => [m.id, m.name, m.api])).toEqual([
      ['a', 'a', 'openai-completions'],
      ['b', 'B', 'openai-completions'],
    ]);
  });

  it.each([
    ['default kept', 'p/a', 'p', 'p', ['a'], false],
    ['default removed under the save name', 'Prov/gone', 'Prov', 'prov', ['a'], true],
    ['default removed under the selected id', 'prov/gone', 'Prov', 'prov', ['a'], true],
    ['other provider', 'q/gone', 'p', 'p', ['a'], false],
    ['no default', null, 'p', 'p', ['a'], false],
  ])('%s', (_name, primary, saveName, selected, ids, want) => {
    const list = ids.map((id) => toPageModel({ id }, null));
    expect(defaultRemovedBySave(primary, saveName, selected, list)).toBe(want);
  });
});

describe('ollama', () => {
  it.each([
    ['tags with slash', 'http://127.0.0.1:11434/api/tags/', 'http://127.0.0.1:11434'],
    ['v1', ' http://localhost:11434/v1 ', 'http://localhost:11434'],
    ['plain', 'http://h:11434', 'http://h:11434'],
    ['api then chat', 'http://h:11434/api/chat//', 'http://h:11434'],
  ])('server base: %s', (_name, base, want) => {
    expect(ollamaServerBase(base)).toBe(want);
  });

  it('reads the model names of an answer, and nothing from an answer without a list', () => {
    expect(ollamaModels({ models: [{ name: 'llama3' }, { size: 1 }] })).toEqual([
      { id: 'llama3', name: 'llama3', api: null, input: ['text'], managerTags: [], contextWindow: 4096, maxTokens: 4096, reasoning: false, cost: null },
    ]);
    expect(ollamaModels({ error: 'x' })).toBeNull();
    expect(ollamaModels(null)).toBeNull();
  });
});
