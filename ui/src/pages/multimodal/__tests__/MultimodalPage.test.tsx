import { configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import { MultimodalPage } from '../MultimodalPage';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal, (invoke) => ({
    openDialog: (options: unknown) => invoke('plugin:dialog|open', { options }),
  })),
);

configure({ asyncUtilTimeout: 5000 });

type Json = Record<string, any>;
const DIR = '/h/.openclaw/model-script';
const PRESETS = ['zhipu', 'qwen'].map((provider) => ({
  id: `${provider}-image-understanding`,
  label: `${provider === 'zhipu' ? '智谱' : '阿里千问 '}图片理解`,
  provider,
  capability: 'image',
  command: `${DIR}/${provider}/${provider}-image-understanding.mjs`,
}));
const OVERVIEW = {
  configured_providers: [{ name: 'stub', models: [{ id: 'eye', name: 'Eye', input: ['text', 'image'] }] }],
};

let core: FakeCore;
let stored: Json;
let failGetConfig: boolean;

beforeEach(() => {
  core = installFakeCore();
  stored = { gateway: { port: 1 }, meta: { manager: {} } };
  failGetConfig = false;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  core.command('get_config', () => {
    if (failGetConfig) throw '读取配置失败';
    return structuredClone(stored);
  });
  core.command('get_ai_config', () => OVERVIEW);
  core.command('get_builtin_multimodal_catalog', () => ({ presets: PRESETS }));
  core.command('save_config', ({ config }) => {
    stored = structuredClone(config as Json);
    return '配置已保存';
  });
});

const saveButton = () => screen.getByRole('button', { name: '保存多模态配置' });

async function renderLoaded() {
  render(<MultimodalPage />);
  await waitFor(() => expect(saveButton()).toBeEnabled());
}

describe('MultimodalPage', () => {
  it('keeps saving disabled until a load succeeded, and a failed reload keeps the form', async () => {
    failGetConfig = true;
    render(<MultimodalPage />);
    expect(await screen.findByText('加载多模态配置失败：读取配置失败')).toBeInTheDocument();
    expect(saveButton()).toBeDisabled();
    fireEvent.click(saveButton());
    expect(core.calls('save_config')).toEqual([]);

    failGetConfig = false;
    fireEvent.click(screen.getByRole('button', { name: '刷新' }));
    await waitFor(() => expect(saveButton()).toBeEnabled());
    failGetConfig = true;
    fireEvent.click(screen.getByRole('button', { name: '刷新' }));
    expect(await screen.findByText('加载多模态配置失败：读取配置失败')).toBeInTheDocument();
    expect(saveButton()).toBeEnabled();
    expect(screen.getByLabelText('并发数量')).toHaveValue('2');
  });

  it('saves onto a fresh read of the configuration', async () => {
    await renderLoaded();
    stored = { ...stored, channels: { telegram: { enabled: true } }, gateway: { port: 2 } };
    fireEvent.change(screen.getByLabelText('并发数量'), { target: { value: '3' } });
    fireEvent.click(saveButton());
    expect(await screen.findByText('多模态配置已保存，运行中的网关会自动刷新。')).toBeInTheDocument();
    const saved = core.calls('save_config')[0].config as Json;
    expect(saved.channels).toEqual({ telegram: { enabled: true } });
    expect(saved.gateway).toEqual({ port: 2 });
    expect(saved.tools.media).toEqual({ concurrency: 3 });
    expect(saved.agents.defaults.imageModel).toBeUndefined();
  });

  it.each([
    ['the fresh read fails', 'get_config', '保存失败：读取配置失败'],
    ['the save fails', 'save_config', '保存失败：写入失败'],
  ])('shows the failure when %s and sends nothing more', async (_name, failing, text) => {
    await renderLoaded();
    if (failing === 'get_config') failGetConfig = true;
    else
      core.command('save_config', () => {
        throw '写入失败';
      });
    fireEvent.click(saveButton());
    expect(await screen.findByText(text)).toBeInTheDocument();
    if (failing === 'get_config') expect(core.calls('save_config')).toEqual([]);
  });

  it('says so when the reload after a save fails', async () => {
    await renderLoaded();
    core.command('get_ai_config', () => {
      throw 'x';
    });
    fireEvent.click(saveButton());
    expect(await screen.findByText('多模态配置已保存，但界面刷新失败，请手动点击“刷新”确认最新状态。')).toBeInTheDocument();
  });

  it('asks for the Zhipu key on the general section, then saves the preset with it', async () => {
    await renderLoaded();
    fireEvent.click(screen.getByRole('button', { name: /^图片/ }));
    fireEvent.change(screen.getByLabelText('方案类型'), { target: { value: 'cli' } });
    expect(screen.getByText('智谱内置脚本配置')).toBeInTheDocument();
    const key = screen.getByLabelText('API Key');
    expect(key).toHaveAttribute('type', 'password');
    fireEvent.click(saveButton());
    expect(await screen.findByText('请先修正表单中的错误项后再保存。')).toBeInTheDocument();
    expect(screen.getByText('使用智谱内置脚本前，请先填写 API Key。')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: '全局运行参数' })).toBeInTheDocument();
    expect(core.calls('save_config')).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: /^图片/ }));
    fireEvent.change(screen.getByLabelText('API Key'), { target: { value: 'zk-1' } });
    fireEvent.click(saveButton());
    expect(await screen.findByText('多模态配置已保存，运行中的网关会自动刷新。')).toBeInTheDocument();
    const saved = core.calls('save_config')[0].config as Json;
    expect(saved.tools.media.image.models).toEqual([
      { type: 'cli', command: PRESETS[0].command, args: ['{{MediaPath}}', '{{Prompt}}', '{{MaxChars}}'] },
    ]);
    expect(saved.meta.manager.multimodalBuiltinProviders.zhipu.apiKey).toBe('zk-1');
    expect(saved.agents.defaults.imageModel).toBeUndefined();
  });

  it('offers a section only the models with its capability and shows a stored unfit one as such', async () => {
    stored = { ...stored, tools: { media: { video: { models: [{ type: 'provider', provider: 'stub', model: 'eye' }] } } } };
    await renderLoaded();
    fireEvent.click(screen.getByRole('button', { name: /^音频/ }));
    const audio = screen.getByLabelText('模型') as HTMLSelectElement;
    expect([...audio.options].map((o) => o.value)).toEqual(['']);
    expect(audio).toHaveValue('');

    fireEvent.click(screen.getByRole('button', { name: /^视频/ }));
    const video = screen.getByLabelText('模型') as HTMLSelectElement;
    expect([...video.options].map((o) => o.textContent)).toEqual(['请选择模型', 'stub / Eye（当前配置，不支持该能力）']);
    expect(video).toHaveValue('stub/eye');
  });

  it('checks a field on blur and again on each change while it is wrong', async () => {
    await renderLoaded();
    const field = screen.getByLabelText('并发数量');
    fireEvent.change(field, { target: { value: '0' } });
    expect(screen.queryByText('并发数量必须大于等于 1。')).toBeNull();
    fireEvent.blur(field);
    expect(await screen.findByText('并发数量必须大于等于 1。')).toBeInTheDocument();
    fireEvent.change(field, { target: { value: '1.5' } });
    expect(await screen.findByText('并发数量只能填写整数。')).toBeInTheDocument();
    fireEvent.change(field, { target: { value: '4' } });
    await waitFor(() => expect(screen.queryByText('并发数量只能填写整数。')).toBeNull());
  });

  it.each([
    ['语音播报', '默认 Provider', '默认模型', (d: Json) => [d.messages.tts.provider, d.messages.tts.providers.beta?.model]],
    ['实时语音', '实时语音 Provider', '实时语音模型', (d: Json) => {
      const realtime = d.plugins.entries['google-meet'].config.realtime;
      return [realtime.voiceProvider, realtime.model];
    }],
    ['实时语音', 'Realtime Provider', 'Realtime 模型', (d: Json) => {
      const realtime = d.plugins.entries['voice-call'].config.realtime;
      return [realtime.provider, realtime.providers?.beta?.model];
    }],
  ])('%s: "%s" offers its models in "%s" and another provider clears the model', async (section, providerLabel, modelLabel, chosen) => {
    const voice = (id: string) => ({ id, name: id, managerTags: ['tts', 'realtime-voice'] });
    core.command('get_ai_config', () => ({
      configured_providers: [
        ...OVERVIEW.configured_providers,
        { name: 'alpha', models: [voice('a-voice')] },
        { name: 'beta', models: [voice('b-voice'), voice('b-other')] },
      ],
    }));
    await renderLoaded();
    fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${section}`) }));
    const provider = screen.getByLabelText(providerLabel) as HTMLSelectElement;
    const model = () => screen.getByLabelText(modelLabel) as HTMLSelectElement;
    const options = (select: HTMLSelectElement) => [...select.options].map((o) => o.value);
    expect(options(provider)).toEqual(['', 'alpha', 'beta']);
    expect(model()).toBeDisabled();

    fireEvent.change(provider, { target: { value: 'alpha' } });
    expect(options(model())).toEqual(['', 'a-voice']);
    fireEvent.change(model(), { target: { value: 'a-voice' } });
    expect(model()).toHaveValue('a-voice');
    fireEvent.change(provider, { target: { value: 'beta' } });
    expect(options(model())).toEqual(['', 'b-voice', 'b-other']);
    const saved = async (n: number) => {
      fireEvent.click(saveButton());
      await waitFor(() => expect(core.calls('save_config')).toHaveLength(n));
      await waitFor(() => expect(saveButton()).toBeEnabled());
      return chosen(core.calls('save_config')[n - 1].config as Json);
    };
    expect(await saved(1)).toEqual(['beta', undefined]);

    fireEvent.change(model(), { target: { value: 'b-other' } });
    expect(await saved(2)).toEqual(['beta', 'b-other']);
  });
});
