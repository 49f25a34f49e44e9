import { describe, expect, it } from 'vitest';

import {
  buildSaveDocument,
  loadForm,
  matchPreset,
  modelChoices,
  modelLabel,
  nextProviderEntry,
  modelTags,
  sectionOfField,
  validateForm,
  type AiOverview,
  type BuiltinMediaPreset,
  type MediaEntry,
  type MediaForm,
} from '../mediaForm';

const DIR = '/home/me/.openclaw/model-script';
const CATALOGUE: BuiltinMediaPreset[] = ['zhipu', 'mimo', 'qwen', 'doubao'].flatMap((provider) =>
  (
    [
      ['image', 'image-understanding'],
      ['video', 'video-understanding'],
      ['audio', 'audio-transcription'],
    ] as const
  ).map(([capability, suffix]) => ({
    id: `${provider}-${suffix}`,
    label: `${provider} ${capability}`,
    provider,
    capability,
    command: `${DIR}/${provider}/${provider}-${suffix}.mjs`,
  })),
);

const OVERVIEW: AiOverview = {
  configured_providers: [
    { name: 'plain', models: [{ id: 'chat', name: 'Chat', input: ['text'] }] },
    {
      name: 'stub',
      models: [
        { id: 'chat', name: 'Chat', input: ['text'] },
        { id: 'eye', name: 'Eye', input: ['text', 'image', 'video'] },
        { id: 'ear', name: 'Ear', input: ['audio'] },
        { id: 'draw', name: 'Draw', managerTags: [' Image-Generation ', 'bogus'] },
      ],
    },
  ],
};

function entry(extra: Partial<MediaEntry>): MediaEntry {
  return { id: 'e', kind: 'provider', provider: '', model: '', command: '', args: '', timeoutSeconds: '', rest: {}, ...extra };
}

function formWith(change: (form: MediaForm) => void, document: unknown = {}): MediaForm {
  const form = loadForm(document);
  change(form);
  return form;
}

describe('loading', () => {
  it('gives one empty provider entry per media and concurrency 2 without tools.media', () => {
    const form = loadForm({ agents: {} });
    expect(form.concurrency).toBe('2');
    for (const kind of ['image', 'audio', 'video'] as const) {
      expect(form.media[kind].entries.map((e) => [e.kind, e.provider, e.model])).toEqual([['provider', '', '']]);
    }
    expect(form.builtin.zhipu).toEqual({
      apiKey: '',
      baseUrl: 'https://open.bigmodel.cn/api/paas/v4',
      imageModel: 'glm-4v-flash',
      videoModel: 'glm-4.1v-thinking-flash',
      audioModel: 'glm-asr-2512',
    });
  });

  it('leaves untouched empty sections out of the saved document', () => {
    const loaded = { agents: { defaults: { model: { primary: 'plain/chat' } } } };
    const doc = buildSaveDocument(loaded, loadForm(loaded), CATALOGUE) as any;
    expect(doc.tools.media).toEqual({ concurrency: 2 });
    expect(doc.agents.defaults).toEqual({ model: { primary: 'plain/chat' } });
  });

  it('adds the next entry from the models fit for the section only', () => {
    const chosen = new Set(['stub/eye']);
    expect([nextProviderEntry(OVERVIEW, 'audio', new Set())].map((e) => [e.provider, e.model])).toEqual([['stub', 'ear']]);
    expect([nextProviderEntry(OVERVIEW, 'image', chosen)].map((e) => [e.provider, e.model])).toEqual([['stub', 'eye']]);
    const chatOnly: AiOverview = { configured_providers: [{ name: 'plain', models: [{ id: 'chat', name: 'Chat', input: ['text'] }] }] };
    expect([nextProviderEntry(chatOnly, 'audio', new Set())].map((e) => [e.provider, e.model])).toEqual([['', '']]);
    expect(modelChoices(OVERVIEW, 'audio-transcription').map((c) => c.value)).toEqual(['stub/ear']);
  });

  it.each([
    ['a text', ' stub/draw ', ['stub/draw']],
    ['an object with fallbacks', { primary: 'a/1', fallbacks: ['b/2', ' ', 'a/1', 3, ' c/3'] }, ['a/1', 'b/2', 'c/3']],
    ['nothing', undefined, []],
  ])('reads a generation list from %s', (_name, value, want) => {
    const form = loadForm({ agents: { defaults: { imageGenerationModel: value, videoGenerationModel: value } } });
    expect(form.imageGeneration).toEqual(want);
    expect(form.videoGeneration).toEqual(want);
  });

  it('reads entries, the qwen endpoint and the capability tags', () => {
    const form = loadForm({
      meta: { manager: { multimodalBuiltinProviders: { qwen: { baseUrl: ' https://token-plan.cn-beijing.maas.aliyuncs.com/compatible-mode/v1 ' } } } },
      tools: { media: { concurrency: 4, audio: { maxBytes: 10, models: [{ type: 'cli', command: '/x.mjs', args: ['a', 'b'], timeoutSeconds: 9, note: 1 }] } } },
    });
    expect(form.concurrency).toBe('4');
    expect(form.builtin.qwen.baseUrl).toBe('https://dashscope.aliyuncs.com/compatible-mode/v1');
    expect(form.media.audio).toMatchObject({ maxBytes: '10', entries: [{ kind: 'cli', command: '/x.mjs', args: 'a\nb', timeoutSeconds: '9', rest: { note: 1 } }] });
    expect(modelTags({ id: 'x', name: 'x', managerTags: ['bogus'], input: ['image'] })).toEqual(['text', 'image-understanding']);
    expect(modelTags({ id: 'x', name: 'x', managerTags: ['TTS', 'tts'] })).toEqual(['tts']);
  });

  it.each([
    ['a configured model by its name', 'stub/eye', 'stub / Eye'],
    ['the same id under another provider', 'plain/chat', 'plain / Chat'],
    ['a model no provider has', 'stub/gone', 'stub/gone'],
    ['a value without a provider', 'eye', 'eye'],
  ])('labels %s', (_name, value, want) => {
    expect(modelLabel(OVERVIEW, value)).toBe(want);
  });
});

describe('preset matching', () => {
  it.each([
    ['this machine\'s path', `${DIR}/zhipu/zhipu-image-understanding.mjs`, 'image', 'zhipu-image-understanding'],
    ['another machine\'s copy', '/Users/other/.openclaw/model-script/zhipu/zhipu-image-understanding.mjs', 'image', 'zhipu-image-understanding'],
    ['backslash separators and case', 'C:\\Users\\o\\model-script\\qwen\\QWEN-Audio-Transcription.MJS', 'audio', 'qwen-audio-transcription'],
    ['another capability', `${DIR}/zhipu/zhipu-image-understanding.mjs`, 'video', undefined],
    ['a leading-dot name', '/x/.hidden', 'image', undefined],
    ['an empty command', '  ', 'image', undefined],
  ] as const)('%s', (_name, command, kind, want) => {
    expect(matchPreset(command, kind, CATALOGUE)?.id).toBe(want);
  });

  it('treats a leading dot as part of the name, not an extension', () => {
    const hidden = [{ id: 'custom', label: '', provider: 'x', capability: 'image', command: '/a/.hidden' }];
    expect(matchPreset('/b/.hidden', 'image', hidden)?.id).toBe('custom');
  });
});

describe('saving', () => {
  it('saves another machine\'s built-in script with this machine\'s command and the preset arguments', () => {
    const doc = buildSaveDocument(
      {},
      formWith((f) => {
        f.media.image.entries = [entry({ kind: 'cli', command: '/Users/o/.openclaw/model-script/zhipu/zhipu-image-understanding.mjs', args: 'x' })];
      }),
      CATALOGUE,
    );
    expect((doc.tools as any).media.image.models).toEqual([
      { type: 'cli', command: `${DIR}/zhipu/zhipu-image-understanding.mjs`, args: ['{{MediaPath}}', '{{Prompt}}', '{{MaxChars}}'] },
    ]);
    expect((doc.agents as any).defaults.imageModel).toBeUndefined();
  });

  it.each([
    {
      name: 'image default from a first provider entry',
      change: (f: MediaForm) => (f.media.image.entries = [entry({ provider: ' stub ', model: 'eye ' }), entry({ kind: 'cli', command: '/s.sh', args: ' a \n\n b ' })]),
      check: (d: any) => {
        expect(d.agents.defaults.imageModel).toEqual({ primary: 'stub/eye' });
        expect(d.tools.media.image.models).toEqual([
          { type: 'provider', provider: 'stub', model: 'eye' },
          { type: 'cli', command: '/s.sh', args: ['a', 'b'] },
        ]);
      },
    },
    {
      name: 'image default removed with a script first',
      change: (f: MediaForm) => (f.media.image.entries = [entry({ kind: 'cli', command: '/s.sh' }), entry({ provider: 'stub', model: 'eye' })]),
      check: (d: any) => expect(d.agents.defaults.imageModel).toBeUndefined(),
    },
    {
      name: 'fallbacks only with two or more, other keys kept',
      change: (f: MediaForm) => {
        f.imageGeneration = ['a/1', ' a/1 ', ''];
        f.videoGeneration = ['v/1', 'v/2'];
      },
      check: (d: any) => {
        expect(d.agents.defaults.imageGenerationModel).toEqual({ primary: 'a/1', keep: true });
        expect(d.agents.defaults.videoGenerationModel).toEqual({ primary: 'v/1', fallbacks: ['v/2'] });
      },
    },
    {
      name: 'section-level enabled and timeoutSeconds dropped, incomplete entries left out',
      change: (f: MediaForm) => {
        f.media.audio.entries = [entry({ provider: 'stub' }), entry({ kind: 'cli', command: ' ' }), entry({ provider: 'stub', model: 'ear', timeoutSeconds: '30', rest: { note: 'n' } })];
        f.media.video.entries = [entry({ provider: '', model: '' })];
        f.media.video.maxBytes = '';
      },
      check: (d: any) => {
        expect(d.tools.media.audio).toEqual({ maxBytes: 5, models: [{ type: 'provider', provider: 'stub', model: 'ear', timeoutSeconds: 30, note: 'n' }] });
        expect(d.tools.media.video).toBeUndefined();
        expect(d.tools.media.models).toBeUndefined();
        expect(d.tools.media.concurrency).toBe(2);
      },
    },
    {
      name: 'shown defaults written, blanks removed',
      change: (f: MediaForm) => {
        f.builtin.mimo.apiKey = ' k ';
        f.builtin.mimo.videoModel = ' ';
      },
      check: (d: any) => {
        expect(d.meta.manager.multimodalBuiltinProviders.mimo).toEqual({
          apiKey: 'k',
          baseUrl: 'https://api.xiaomimimo.com/v1',
          imageModel: 'mimo-v2.5',
          audioModel: 'mimo-v2.5-asr',
        });
        expect(d.meta.manager.other).toBe(1);
      },
    },
    {
      name: 'tts and realtime',
      change: (f: MediaForm) => {
        f.ttsProvider = 'openai';
        f.ttsModel = ' ';
        f.voiceCall = { enabled: true, provider: 'g', model: 'm', voice: '' };
      },
      check: (d: any) => {
        expect(d.messages.tts).toEqual({ provider: 'openai', providers: { openai: { voice: 'alloy' } } });
        expect(d.plugins.entries['voice-call'].config.realtime).toEqual({ enabled: true, provider: 'g', providers: { g: { model: 'm' } } });
        expect(d.plugins.entries['google-meet']).toBeUndefined();
      },
    },
  ])('$name', ({ change, check }) => {
    const loaded = {
      meta: { manager: { other: 1 } },
      agents: { defaults: { imageModel: { primary: 'old/x' }, imageGenerationModel: { primary: 'z/z', fallbacks: ['y/y'], keep: true } } },
      tools: { media: { models: [], concurrency: 7, audio: { enabled: true, timeoutSeconds: 3, maxBytes: 5 }, video: { enabled: false } } },
      messages: { tts: { summaryModel: 'old', providers: { openai: { model: 'tts-1', voice: 'alloy' } } } },
    };
    const form = loadForm(loaded);
    form.concurrency = '2';
    form.ttsSummaryModel = '';
    change(form);
    check(buildSaveDocument(loaded, form, CATALOGUE));
  });

  it('writes the page\'s keys onto the fresh read and keeps everything else from it', () => {
    const loaded = { gateway: { port: 1 }, tools: { media: { concurrency: 2 } } };
    const form = loadForm(loaded);
    form.concurrency = '3';
    const fresh = { gateway: { port: 2 }, channels: { telegram: { enabled: true } }, tools: { media: { concurrency: 9 }, web: { on: true } } };
    const doc = buildSaveDocument(fresh, form, CATALOGUE) as any;
    expect(doc.gateway).toEqual({ port: 2 });
    expect(doc.channels).toEqual({ telegram: { enabled: true } });
    expect(doc.tools.web).toEqual({ on: true });
    expect(doc.tools.media.concurrency).toBe(3);
    expect(fresh.tools.media.concurrency).toBe(9);
  });
});

describe('field checks', () => {
  it.each([
    ['0', '并发数量必须大于等于 1。'],
    ['1.5', '并发数量只能填写整数。'],
    ['', '并发数量不能为空。'],
    [' 3 ', undefined],
  ])('concurrency %j', (value, want) => {
    expect(validateForm(formWith((f) => (f.concurrency = value)), CATALOGUE)['general.concurrency']).toBe(want);
  });

  it('checks sizes and time-outs as optional and sends errors to their sections', () => {
    const form = formWith((f) => {
      f.media.video.maxBytes = '0';
      f.media.audio.entries = [entry({ id: 'a1', timeoutSeconds: 'x' })];
      f.media.image.maxBytes = '';
    });
    const errors = validateForm(form, CATALOGUE);
    expect(errors).toEqual({ 'video.maxBytes': '文件大小上限必须大于等于 1。', 'audio.entries.a1.timeoutSeconds': '单条方案超时时间只能填写整数。' });
    expect(Object.keys(errors).map(sectionOfField)).toEqual(['audio', 'video']);
  });

  it('asks for the key of a built-in provider in use and shows the general section', () => {
    const form = formWith((f) => (f.media.image.entries = [entry({ kind: 'cli', command: `${DIR}/zhipu/zhipu-image-understanding.mjs` })]));
    const errors = validateForm(form, CATALOGUE);
    expect(errors).toEqual({ 'builtin.zhipu.apiKey': '使用智谱内置脚本前，请先填写 API Key。' });
    expect(sectionOfField(Object.keys(errors)[0])).toBe('general');
    form.builtin.zhipu.apiKey = 'k';
    expect(validateForm(form, CATALOGUE)).toEqual({});
  });
});
