import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { logStore } from '../../../lib/logger';
import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { AiConfigOverview, AiTestResult } from '../../../types/ai';
import { AiPage } from '../AiPage';
import { testRuns } from '../testRuns';
import { CATALOGUE, configured, configuredModel, overview } from './aiFixtures';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

let core: FakeCore;
let config: AiConfigOverview;
let registered: unknown[];

beforeEach(() => {
  core = installFakeCore();
  testRuns.reset();
  registered = [];
  config = overview([]);
  core.command('get_official_providers', () => CATALOGUE);
  core.command('get_ai_config', () => config);
  core.command('save_provider', (args) => `Provider ${String(args.providerName)} 已保存`);
  core.command('set_primary_model', (args) => `主模型已设置为 ${String(args.modelId)}`);
  core.command('delete_provider', () => 'ok');
  core.command('sync_provider_api_key_to_all_agents', () => 'ok');
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(window, 'alert').mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

async function renderPage() {
  const view = render(<AiPage registerBeforeLeave={(hook) => registered.push(hook)} />);
  await screen.findByRole('heading', { name: /配置$/ });
  return view;
}

const providerButton = (id: string) =>
  document.querySelector<HTMLElement>(`[data-provider-id="${id}"]`) ?? (() => {
    throw new Error(`no provider ${id}`);
  })();

async function choose(id: string) {
  fireEvent.click(providerButton(id));
  await waitFor(() => expect(providerButton(id)).toHaveAttribute('aria-current', 'true'));
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const card = (name: string) => screen.getByRole('article', { name });

describe('AiPage', () => {
  it('opens an empty configuration on ollama with its defaults and no key field', async () => {
    await renderPage();
    expect(registered).toEqual([null]);
    expect(providerButton('ollama')).toHaveAttribute('aria-current', 'true');
    for (const id of ['ollama', 'openai', 'deepseek']) expect(providerButton(id)).toHaveTextContent('未配置');
    expect(screen.getByPlaceholderText('例如: http://127.0.0.1:11434/api')).toHaveValue('http://127.0.0.1:11434');
    expect(screen.getAllByRole('article').map((a) => a.getAttribute('data-model-id'))).toEqual([
      'gemma4',
      'qwen3.5:27b',
      'llama3.3',
    ]);
    expect(screen.queryByLabelText('API Key')).toBeNull();
    expect(button('同步本地模型列表')).toBeInTheDocument();
    expect(button('清空配置')).toBeDisabled();
  });

  it('fills a configured provider, matches "OpenAI" to the catalogue entry and saves under its own name', async () => {
    config = overview([
      configured('OpenAI', [], {
        base_url: 'https://proxy.example/v1',
        api_key: 'sk-stored-1234',
        has_api_key: true,
        api_type: 'openai-responses',
        models: [configuredModel('OpenAI', 'gpt-5.5', { name: 'GPT-5.5', reasoning: true, context_window: 1000 })],
      }),
    ]);
    await renderPage();
    expect(document.querySelectorAll('[data-provider-id="openai"], [data-provider-id="OpenAI"]')).toHaveLength(1);
    await choose('openai');
    expect(providerButton('openai')).toHaveTextContent('已配置');
    expect(screen.getByPlaceholderText('例如: http://127.0.0.1:11434/api')).toHaveValue('https://proxy.example/v1');
    const key = screen.getByLabelText('API Key');
    expect(key).toHaveAttribute('type', 'password');
    expect(key).toHaveValue('sk-stored-1234');
    fireEvent.click(button('显示'));
    expect(key).toHaveAttribute('type', 'text');
    expect(within(card('GPT-5.5')).getByText('保存时写入 reasoning: true')).toBeInTheDocument();

    fireEvent.click(button('保存配置'));
    await waitFor(() => expect(core.calls('save_provider')).toHaveLength(1));
    expect(core.calls('save_provider')[0]).toEqual({
      providerName: 'OpenAI',
      baseUrl: 'https://proxy.example/v1',
      apiKey: 'sk-stored-1234',
      apiType: 'openai-responses',
      models: [
        {
          id: 'gpt-5.5',
          name: 'GPT-5.5',
          api: 'openai-responses',
          input: ['text'],
          managerTags: ['text'],
          contextWindow: 1000,
          maxTokens: null,
          reasoning: true,
          cost: null,
        },
      ],
    });
  });

  it('refuses to save a list of blank ids, and moves a removed default to the first model', async () => {
    config = overview([configured('deepseek', ['a', 'b', 'c'], { has_api_key: true })], 'deepseek/b');
    await renderPage();
    await choose('deepseek');
    expect(providerButton('deepseek')).toHaveTextContent('默认');
    expect(within(card('b')).getByText('当前默认')).toBeInTheDocument();

    // Editing "b" into another id takes the default's model out of the list.
    fireEvent.click(card('b'));
    const dialog = screen.getByRole('dialog', { name: '编辑模型' });
    fireEvent.change(within(dialog).getByPlaceholderText('例如: gpt-4.1, qwen-plus, deepseek-chat'), {
      target: { value: 'a' },
    });
    fireEvent.click(within(dialog).getByRole('button', { name: '保存' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('该模型已存在');
    fireEvent.change(within(dialog).getByPlaceholderText('例如: gpt-4.1, qwen-plus, deepseek-chat'), {
      target: { value: 'b2' },
    });
    fireEvent.click(within(dialog).getByRole('button', { name: '保存' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(button('保存配置'));
    await waitFor(() => expect(core.calls('set_primary_model')).toEqual([{ modelId: 'deepseek/a' }]));
    expect((core.calls('save_provider')[0].models as { id: string }[]).map((m) => m.id)).toEqual(['a', 'b2', 'c']);
  });

  it('alerts when no model id is left and sends nothing', async () => {
    config = overview([configured('deepseek', ['only'], { has_api_key: true })]);
    await renderPage();
    await choose('deepseek');
    fireEvent.click(card('only'));
    const dialog = screen.getByRole('dialog', { name: '编辑模型' });
    const id = within(dialog).getByPlaceholderText('例如: gpt-4.1, qwen-plus, deepseek-chat');
    fireEvent.change(id, { target: { value: '   ' } });
    expect(within(dialog).getByRole('button', { name: '保存' })).toBeDisabled();
    fireEvent.keyDown(id, { key: 'Enter' });
    expect(within(dialog).getByRole('alert')).toHaveTextContent('请输入模型 ID');
  });

  it('filters by capability and tests the placeholder when the filter hides every model', async () => {
    let answer: (result: AiTestResult) => void = () => {};
    core.command('test_ai_model', () => new Promise<AiTestResult>((resolve) => (answer = resolve)));
    await renderPage();
    await choose('openai');
    fireEvent.change(screen.getByLabelText('模态筛选'), { target: { value: 'image-generation' } });
    expect(screen.getAllByRole('article').map((a) => a.getAttribute('aria-label'))).toEqual(['GPT Image 2']);

    fireEvent.change(screen.getByLabelText('模态筛选'), { target: { value: 'tts' } });
    expect(screen.getByText('当前筛选下没有匹配的模型。')).toBeInTheDocument();
    expect(screen.getByText('已筛选：语音播报')).toBeInTheDocument();

    expect(button('测试连通性')).toBeDisabled(); // no key yet
    fireEvent.change(screen.getByLabelText('API Key'), { target: { value: 'sk-new' } });
    fireEvent.click(button('测试连通性'));
    await waitFor(() => expect(core.calls('test_ai_model')).toEqual([{ provider: 'openai', model: '__api_connectivity__' }]));
    expect(core.calls('save_provider')).toHaveLength(1);
    expect(button('测试连通性')).toBeDisabled();
    await act(async () =>
      answer({
        success: false,
        provider: 'openai',
        model: '__api_connectivity__',
        response: null,
        error: 'HTTP 401: bad key',
        latency_ms: 12,
        api_type: 'openai-responses',
        request_path: '/responses',
      }),
    );
    const panel = screen.getByRole('region', { name: '连通性测试结果' });
    expect(panel).toHaveTextContent('连接失败');
    expect(panel).toHaveTextContent('检测目标：openai API');
    expect(panel).toHaveTextContent('协议：openai-responses · 端点：/responses');
    expect(panel).toHaveTextContent('响应时间：12ms');
    expect(panel).toHaveTextContent('HTTP 401: bad key');
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('keeps test results after the page is left, and disables its buttons while a test runs', async () => {
    let answer: (result: AiTestResult) => void = () => {};
    core.command('test_ai_model', () => new Promise<AiTestResult>((resolve) => (answer = resolve)));
    config = overview([configured('deepseek', ['x', 'y'], { has_api_key: true })]);
    const first = await renderPage();
    await choose('deepseek');
    fireEvent.click(button('测试连通性'));
    await waitFor(() => expect(core.calls('test_ai_model')).toHaveLength(1));
    expect(button('测试连通性')).toBeDisabled();
    expect(within(card('y')).getByRole('button', { name: '设为默认' })).toBeDisabled();
    expect(within(card('y')).getByRole('button', { name: '移除模型 y' })).toBeDisabled();
    first.unmount();
    expect(registered).toEqual([null, null]);

    await act(async () =>
      answer({
        success: true,
        provider: 'deepseek',
        model: 'x',
        response: '模型调用成功（openai-completions，HTTP 200）：hi',
        error: null,
        latency_ms: 80,
        api_type: 'openai-completions',
        request_path: '/chat/completions',
      }),
    );
    await renderPage();
    await choose('deepseek');
    const panel = screen.getByRole('region', { name: '连通性测试结果' });
    expect(panel).toHaveTextContent('连接成功');
    expect(panel).toHaveTextContent('检测目标：deepseek/x');
    expect(panel).toHaveTextContent('模型调用成功（openai-completions，HTTP 200）：hi');
    expect(button('测试连通性')).toBeEnabled();
  });

  it('records a failed save as the test result without testing', async () => {
    core.command('save_provider', () => {
      throw 'disk full';
    });
    core.command('test_ai_model', () => {
      throw new Error('must not run');
    });
    config = overview([configured('deepseek', ['x'], { has_api_key: true })]);
    await renderPage();
    await choose('deepseek');
    fireEvent.click(button('测试连通性'));
    const panel = await screen.findByRole('region', { name: '连通性测试结果' });
    expect(panel).toHaveTextContent('保存全局模型配置失败: disk full');
    expect(core.calls('test_ai_model')).toHaveLength(0);
  });

  it('syncs a typed key when the field loses focus, never blanks, and only logs a failure', async () => {
    await renderPage();
    await choose('deepseek');
    const key = screen.getByLabelText('API Key');
    expect(screen.getByText('该 Provider 尚未配置密钥，请先输入密钥。保存后会自动同步到全部代理。')).toBeInTheDocument();
    fireEvent.change(key, { target: { value: '   ' } });
    fireEvent.blur(key);
    expect(core.calls('sync_provider_api_key_to_all_agents')).toHaveLength(0);

    core.command('sync_provider_api_key_to_all_agents', () => {
      throw 'locked';
    });
    fireEvent.change(key, { target: { value: ' sk-typed ' } });
    fireEvent.blur(key);
    await waitFor(() =>
      expect(core.calls('sync_provider_api_key_to_all_agents')).toEqual([
        { providerName: 'deepseek', apiKey: 'sk-typed', baseUrl: 'https://api.deepseek.com/v1' },
      ]),
    );
    await waitFor(() =>
      expect(logStore.getAll().some((e) => e.module === 'AI' && e.message === '同步 API Key 失败')).toBe(true),
    );
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('syncs the local Ollama models from one /api/tags request', async () => {
    const fetchMock = vi
      .spyOn(globalThis, 'fetch')
      .mockResolvedValue(new Response(JSON.stringify({ models: [{ name: 'llama3:8b' }] }), { status: 200 }));
    await renderPage();
    fireEvent.change(screen.getByPlaceholderText('例如: http://127.0.0.1:11434/api'), {
      target: { value: 'http://127.0.0.1:11434/api/tags/' },
    });
    fireEvent.click(button('同步本地模型列表'));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('模型列表已同步'));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0][0]).toBe('http://127.0.0.1:11434/api/tags');
    expect(core.calls('save_provider')[0]).toMatchObject({
      providerName: 'ollama',
      baseUrl: 'http://127.0.0.1:11434/api/tags/',
      apiKey: null,
      apiType: 'ollama',
      models: [{ id: 'llama3:8b', name: 'llama3:8b', contextWindow: 4096, maxTokens: 4096, reasoning: false }],
    });

    fetchMock.mockRejectedValue(new Error('connection refused'));
    fireEvent.click(button('同步本地模型列表'));
    await waitFor(() =>
      expect(window.alert).toHaveBeenLastCalledWith('同步失败，请确保 Ollama 服务正在运行并可通过该地址访问: connection refused'),
    );
  });

  it('adds a model with the provider tags, and checks the add dialog', async () => {
    await renderPage();
    await choose('openai');
    fireEvent.click(button('添加模型'));
    const dialog = screen.getByRole('dialog', { name: '添加可用模型' });
    expect(within(dialog).getByText('当前 Provider 按上游已声明能力支持：图片理解 / 图片生成 / 文本处理。')).toBeInTheDocument();
    const id = within(dialog).getByPlaceholderText('例如: gpt-4.1, qwen-plus, deepseek-chat');
    fireEvent.change(id, { target: { value: 'gpt-5.5' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '添加' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('该模型已存在');
    fireEvent.change(id, { target: { value: ' gpt-new ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '图片生成' }));
    fireEvent.click(within(dialog).getByRole('button', { name: '文本处理' }));
    fireEvent.keyDown(id, { key: 'Enter' });
    expect(screen.queryByRole('dialog')).toBeNull();
    const added = card('gpt-new');
    expect(within(added).getByText('图片生成')).toBeInTheDocument();
    expect(within(added).queryByText('文本处理')).toBeNull();
  });

  it('adds a custom provider after the dialog checks, then lists and selects it', async () => {
    await renderPage();
    fireEvent.click(button('添加自定义 Provider'));
    const dialog = screen.getByRole('dialog', { name: '添加自定义 Provider' });
    expect(within(dialog).getAllByRole('button', { name: '文本处理' })).toHaveLength(1);
    fireEvent.click(within(dialog).getByRole('button', { name: '确定添加' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('名称和 API Base URL 不能为空');
    fireEvent.change(within(dialog).getByPlaceholderText('例如: custom-ai, local-api'), { target: { value: 'my-ai' } });
    fireEvent.change(within(dialog).getByPlaceholderText('例如: https://api.example.com/v1'), {
      target: { value: 'http://127.0.0.1:9/v1' },
    });
    fireEvent.click(within(dialog).getByRole('button', { name: '确定添加' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('请至少添加一个模型');
    // The failure sits beside the button, outside the part of the dialog that scrolls.
    const confirm = within(dialog).getByRole('button', { name: '确定添加' });
    expect(confirm.parentElement).toContainElement(within(dialog).getByRole('alert'));
    expect(within(dialog).getByPlaceholderText('sk-...').closest('.overflow-y-auto')).not.toContainElement(
      within(dialog).getByRole('alert'),
    );
    fireEvent.change(within(dialog).getByPlaceholderText('sk-...'), { target: { value: 'sk-custom' } });
    fireEvent.change(within(dialog).getByLabelText('API 类型'), { target: { value: 'anthropic-messages' } });
    const modelId = within(dialog).getByPlaceholderText('输入模型 ID (如 gpt-5.5, qwen-vl-max-latest)');
    fireEvent.change(modelId, { target: { value: 'm1' } });
    fireEvent.keyDown(modelId, { key: 'Enter' });
    fireEvent.change(modelId, { target: { value: 'm1' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '添加模型' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('该模型已存在');

    config = overview([configured('my-ai', ['m1'], { api_type: 'anthropic-messages', has_api_key: true })]);
    fireEvent.click(within(dialog).getByRole('button', { name: '确定添加' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(core.calls('save_provider')[0]).toMatchObject({
      providerName: 'my-ai',
      baseUrl: 'http://127.0.0.1:9/v1',
      apiKey: 'sk-custom',
      apiType: 'anthropic-messages',
      models: [{ id: 'm1', name: 'm1', api: 'anthropic-messages', managerTags: ['text'], input: ['text'] }],
    });
    await waitFor(() => expect(providerButton('my-ai')).toHaveAttribute('aria-current', 'true'));
    expect(providerButton('my-ai')).toHaveTextContent('自定义 · 已配置');
    expect(screen.getByText('自定义 API 服务配置')).toBeInTheDocument();
  });

  it.each([
    { name: 'a typed model alone', added: [] as string[], typed: ' m9 ', sent: ['m9'] as string[] | null, nameless: false },
    { name: 'a typed model after an added one', added: ['m1'], typed: 'm2', sent: ['m1', 'm2'], nameless: false },
    { name: 'a typed repeat of an added model', added: ['m1'], typed: 'm1', sent: ['m1'] },
    { name: 'a typed model without a name', added: [], typed: 'm3', sent: null, nameless: true },
  ])('counts a model ID typed but not added on "确定添加": $name', async ({ added, typed, sent, nameless }) => {
    await renderPage();
    fireEvent.click(button('添加自定义 Provider'));
    const dialog = screen.getByRole('dialog', { name: '添加自定义 Provider' });
    fireEvent.change(within(dialog).getByPlaceholderText('例如: custom-ai, local-api'), {
      target: { value: nameless ? '' : 'typed-ai' },
    });
    fireEvent.change(within(dialog).getByPlaceholderText('例如: https://api.example.com/v1'), {
      target: { value: 'http://127.0.0.1:9/v1' },
    });
    const modelId = within(dialog).getByPlaceholderText('输入模型 ID (如 gpt-5.5, qwen-vl-max-latest)');
    for (const id of added) {
      fireEvent.change(modelId, { target: { value: id } });
      fireEvent.keyDown(modelId, { key: 'Enter' });
    }
    fireEvent.change(modelId, { target: { value: typed } });
    fireEvent.click(within(dialog).getByRole('button', { name: '确定添加' }));
    if (sent === null) {
      // The typed model is in the list, as after its add button, while the name is missing.
      expect(within(dialog).getByRole('alert')).toHaveTextContent('名称和 API Base URL 不能为空');
      const pending = within(dialog).getByRole('list', { name: '待添加的模型' });
      expect(within(pending).getByRole('button', { name: `移除 ${typed}` })).toBeInTheDocument();
      expect(modelId).toHaveValue('');
      expect(core.calls('save_provider')).toEqual([]);
      return;
    }
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const models = core.calls('save_provider')[0].models as { id: string; name: string }[];
    expect(models.map((m) => [m.id, m.name])).toEqual(sent.map((id) => [id, id]));
  });

  it('shows an add failure in the dialog', async () => {
    core.command('save_provider', () => {
      throw 'Provider 名称不能为空';
    });
    await renderPage();
    fireEvent.click(button('添加自定义 Provider'));
    const dialog = screen.getByRole('dialog', { name: '添加自定义 Provider' });
    fireEvent.change(within(dialog).getByPlaceholderText('例如: custom-ai, local-api'), { target: { value: 'x' } });
    fireEvent.change(within(dialog).getByPlaceholderText('例如: https://api.example.com/v1'), { target: { value: 'https://x' } });
    const modelId = within(dialog).getByPlaceholderText('输入模型 ID (如 gpt-5.5, qwen-vl-max-latest)');
    fireEvent.change(modelId, { target: { value: 'm' } });
    fireEvent.keyDown(modelId, { key: 'Enter' });
    fireEvent.click(within(dialog).getByRole('button', { name: '确定添加' }));
    await waitFor(() => expect(within(dialog).getByRole('alert')).toHaveTextContent('添加失败: Provider 名称不能为空'));
  });

  it('deletes a custom provider from its trash button after the confirmation', async () => {
    config = overview([configured('my-ai', ['m1'])]);
    await renderPage();
    await choose('my-ai');
    fireEvent.click(button('删除服务商 my-ai'));
    const dialog = screen.getByRole('dialog', { name: '删除自定义服务商' });
    expect(dialog).toHaveTextContent('确认删除自定义服务商 my-ai 吗？');
    config = overview([]);
    fireEvent.click(within(dialog).getByRole('button', { name: '确认删除' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(core.calls('delete_provider')).toEqual([{ providerName: 'my-ai' }]);
    await waitFor(() => expect(providerButton('ollama')).toHaveAttribute('aria-current', 'true'));
    expect(document.querySelector('[data-provider-id="my-ai"]')).toBeNull();
  });

  it('clears a configured provider after the browser confirmation', async () => {
    config = overview([configured('deepseek', ['x'], { has_api_key: true })]);
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(false);
    await renderPage();
    await choose('deepseek');
    fireEvent.click(button('清空配置'));
    expect(confirm).toHaveBeenCalledWith('确认清空 DeepSeek 的相关配置吗？这会移除该 Provider、模型列表以及关联密钥。');
    expect(core.calls('delete_provider')).toHaveLength(0);
    confirm.mockReturnValue(true);
    config = overview([]);
    fireEvent.click(button('清空配置'));
    await waitFor(() => expect(core.calls('delete_provider')).toEqual([{ providerName: 'deepseek' }]));
    await waitFor(() => expect(providerButton('ollama')).toHaveAttribute('aria-current', 'true'));
  });

  it('sets the default model without reloading, and alerts a failure', async () => {
    config = overview([configured('deepseek', ['x', 'y'], { has_api_key: true })], 'deepseek/x');
    await renderPage();
    await choose('deepseek');
    const loads = core.calls('get_ai_config').length;
    fireEvent.click(within(card('y')).getByRole('button', { name: '设为默认' }));
    await waitFor(() => expect(within(card('y')).getByText('当前默认')).toBeInTheDocument());
    expect(core.calls('set_primary_model')).toEqual([{ modelId: 'deepseek/y' }]);
    expect(core.calls('get_ai_config')).toHaveLength(loads);

    core.command('set_primary_model', () => {
      throw 'busy';
    });
    fireEvent.click(within(card('x')).getByRole('button', { name: '设为默认' }));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('设置失败: busy'));
  });

  it('logs a load failure and keeps what it shows', async () => {
    await renderPage();
    core.command('get_ai_config', () => {
      throw 'bad json';
    });
    await choose('openai');
    await waitFor(() =>
      expect(logStore.getAll().some((e) => e.module === 'AI' && e.message === '加载 AI 配置失败')).toBe(true),
    );
    expect(screen.getAllByRole('article').length).toBeGreaterThan(0);
  });
});
