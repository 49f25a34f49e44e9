import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { MemoryFileEntry } from '../../../types/memory';
import type { PageId } from '../../../types/pages';
import { openGatewayClient, type GatewayClient } from '../gatewayClient';
import { MemoryPage } from '../MemoryPage';
import peerStatus from './fixtures/peer-memory-status-deep.json';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

vi.mock('../gatewayClient', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../gatewayClient')>()),
  openGatewayClient: vi.fn(),
  gatewayWebSocketUrl: vi.fn(),
}));

const WS = '/home/u/.openclaw/workspace';
const CONFIG_DIR = '/home/u/.openclaw';
const ON = { agents: { defaults: { memorySearch: { enabled: true } } } };
const PLUGIN_HINT = '当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。可在本页快速启用。';
const GATEWAY_HINT =
  '无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。\n' +
  'gateway closed (1006 abnormal closure)\nGateway target: ws://127.0.0.1:18789\nSource: local loopback';

function listed(relativePath: string, category = 'root', agentId = 'main'): Omit<MemoryFileEntry, 'exists'> {
  return {
    agentId,
    agentName: agentId,
    workspacePath: WS,
    path: `${WS}/${relativePath}`,
    name: relativePath.split('/').at(-1) ?? relativePath,
    category,
    relativePath,
  };
}

const DEFAULT_LISTING = [listed('MEMORY.md'), listed('dreams.md'), listed('memory/dreaming/light.md', 'dreaming')];

interface Setup {
  config?: unknown;
  status?: unknown;
  disk?: Record<string, string>;
  listing?: Omit<MemoryFileEntry, 'exists'>[];
  dreaming?: { enabled: boolean; frequency: string };
  /** Commands that fail with the given text. */
  failing?: Record<string, string>;
  inside?: boolean;
}

let core: FakeCore;
let disk: Record<string, string>;
let client: { request: ReturnType<typeof vi.fn>; close: ReturnType<typeof vi.fn> };
let navigate: ReturnType<typeof vi.fn<(page: PageId) => void>>;

function setup({
  config = ON,
  status = peerStatus,
  disk: initial = { [`${WS}/MEMORY.md`]: '# 长期记忆\n喝咖啡', [`${WS}/memory/dreaming/light.md`]: 'light' },
  listing = DEFAULT_LISTING,
  dreaming = { enabled: false, frequency: '0 3 * * *' },
  failing = {},
  inside = true,
}: Setup = {}) {
  core = installFakeCore({ inside });
  disk = { ...initial };
  const files = () => listing.map((file) => ({ ...file, exists: file.path in disk }));
  core.command('get_config', () => config);
  core.command('get_memory_status', () => status);
  core.command('get_memory_workspace_overview', () => ({
    dreaming,
    workspace: { configDir: CONFIG_DIR, workspaceCount: 1, files: files() },
    workspaces: [{ agentId: 'main', agentName: 'main', workspacePath: WS, memoryDir: `${WS}/memory`, files: files() }],
  }));
  core.command('read_memory_workspace_path', ({ path }) => ({
    kind: 'workspace',
    path,
    exists: (path as string) in disk,
    content: disk[path as string] ?? '',
  }));
  core.command('write_memory_workspace_path', ({ path, content }) => {
    disk[path as string] = content as string;
    return { kind: 'workspace', path, exists: true, content };
  });
  core.command('get_dashboard_url', () => 'http://127.0.0.1:18789/?token=t0k');
  core.command('get_or_create_gateway_token', () => 't0k');
  core.command('index_memory', ({ force }) => ({ message: 'Memory index updated (main).', force }));
  core.command('set_memory_search_enabled', ({ enabled }) => (enabled ? 'Memory Search 已开启' : 'Memory Search 已关闭'));
  core.command('repair_memory_plugin_config', () => 'Memory CLI 已启用');
  core.command('start_service', () => '服务启动中');
  core.command('open_directory', () => null);
  core.command('open_config_dir', () => null);
  for (const [name, text] of Object.entries(failing)) core.command(name, () => Promise.reject(text));
  navigate = vi.fn<(page: PageId) => void>();
  render(<MemoryPage onNavigateToPage={navigate} />);
}

const user = () => userEvent.setup();
const region = (name: string) => screen.getByRole('region', { name });
const tile = (name: string, within_ = region('Memory 状态')) => within(within_).getByRole('group', { name });
const statusPanel = () => screen.findByRole('alert', { name: '当前无法读取 Memory 状态' });
const fileSelect = () => within(region('工作区文件')).getByLabelText('选择文件');
const fileStatus = () => screen.getByRole('status', { name: '文件状态' });

beforeEach(() => {
  client = {
    request: vi.fn(async () => ({ dreaming: { enabled: true, totalSignalCount: 5, groundedSignalCount: 2, promotedToday: 1 } })),
    close: vi.fn(),
  };
  vi.mocked(openGatewayClient).mockReset();
  vi.mocked(openGatewayClient).mockImplementation(async () => client as unknown as GatewayClient);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(window, 'alert').mockImplementation(() => {});
});

describe('MemoryPage status', () => {
  it('starts the three loads and shows the recorded status, its warning and the live dreaming line', async () => {
    setup();
    expect(await screen.findByRole('group', { name: 'Embeddings' })).toHaveTextContent('0/1 就绪');
    expect(tile('工作区')).toHaveTextContent('1 个');
    expect(tile('检索模式')).toHaveTextContent('FTS-only');
    expect(tile('待同步')).toHaveTextContent('1 个工作区');
    expect(core.calls('get_memory_status')).toEqual([{ deep: true, autoIndex: false, fix: false }]);
    expect(core.calls('get_memory_workspace_overview')).toHaveLength(1);
    expect(screen.getByRole('note', { name: '记忆搜索还差一步配置' })).toBeInTheDocument();
    await user().click(within(region('Memory 状态')).getByRole('button', { name: '去配置' }));
    expect(navigate).toHaveBeenCalledWith('ai');

    const dreaming = region('Dreaming');
    expect(await within(dreaming).findByText('实时状态：总信号 5 · grounded 2 · 今日提升 1')).toBeInTheDocument();
    expect(tile('状态', dreaming)).toHaveTextContent('已启用');
    expect(tile('频率', dreaming)).toHaveTextContent('0 3 * * *');
    expect(tile('阶段文件', dreaming)).toHaveTextContent('1 个');
    expect(tile('主日志', dreaming)).toHaveTextContent('dreams.md 未创建');
    expect(openGatewayClient).toHaveBeenCalledWith('http://127.0.0.1:18789/?token=t0k', 't0k', expect.any(Object));
    expect(client.request).toHaveBeenCalledWith('doctor.memory.status', {});
    expect(client.close).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('switch', { name: '关闭 Memory Search' })).toHaveAttribute('aria-checked', 'true');
  });

  const failures: { name: string; text: string; config: unknown; shown: string; buttons: string[] }[] = [
    {
      name: "the core's plugin hint without its last sentence, with the repair",
      text: PLUGIN_HINT,
      config: ON,
      shown: '当前未启用 Memory CLI：`plugins.allow` 里缺少 `memory-core`。',
      buttons: ['快速启用 Memory CLI'],
    },
    {
      name: 'the gateway hint as its first line, with its three buttons',
      text: GATEWAY_HINT,
      config: ON,
      shown: '无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。',
      buttons: ['启动服务', '前往仪表盘', '检查网页访问设置'],
    },
    {
      name: 'the configuration explains a switched-off search',
      text: GATEWAY_HINT,
      config: { agents: { defaults: { memorySearch: { enabled: false } } } },
      shown:
        '当前 Memory Search 已被配置关闭：`agents.defaults.memorySearch.enabled` 现在是 `false`。这和聊天主模型、服务启动状态无关，需要先打开该开关。',
      buttons: [],
    },
    {
      name: 'the configuration explains a disabled slot, with the repair',
      text: 'Error: something else',
      config: { ...ON, plugins: { slots: { memory: 'none' } } },
      shown: '当前 Memory 插槽已被禁用：`plugins.slots.memory` 现在是 `none`。',
      buttons: ['快速启用 Memory CLI'],
    },
  ];
  it.each(failures)('status failure: $name', async ({ text, config, shown, buttons }) => {
    setup({ config, failing: { get_memory_status: text } });
    const panel = await statusPanel();
    expect(within(panel).getByText(shown)).toBeInTheDocument();
    expect(within(panel).queryAllByRole('button').map((b) => b.textContent)).toEqual(buttons);
    expect(screen.queryByRole('group', { name: '工作区' })).toBeNull();
    const rebuild = screen.getByRole('button', { name: '强制重建索引' });
    if (buttons.includes('快速启用 Memory CLI') || config !== ON) expect(rebuild).toBeDisabled();
    else expect(rebuild).toBeEnabled();
  });

  it('repairs the plugin configuration and loads status, overview and live dreaming again', async () => {
    setup({ failing: { get_memory_status: PLUGIN_HINT } });
    await user().click(within(await statusPanel()).getByRole('button', { name: '快速启用 Memory CLI' }));
    expect(await screen.findByText('Memory CLI 已启用')).toBeInTheDocument();
    expect(core.calls('repair_memory_plugin_config')).toHaveLength(1);
    await waitFor(() => expect(openGatewayClient).toHaveBeenCalledTimes(2));
    expect(core.calls('get_memory_status')).toHaveLength(2);
    expect(core.calls('get_memory_workspace_overview')).toHaveLength(2);

    core.command('repair_memory_plugin_config', () => Promise.reject('Error: 写入配置文件失败: denied'));
    await user().click(within(await statusPanel()).getByRole('button', { name: '快速启用 Memory CLI' }));
    expect(await within(await statusPanel()).findByText('启用 Memory CLI 失败: Error: 写入配置文件失败: denied')).toBeInTheDocument();
  });

  it('starts the gateway from the gateway hint, and its two buttons navigate', async () => {
    setup({ failing: { get_memory_status: GATEWAY_HINT } });
    const panel = await statusPanel();
    await user().click(within(panel).getByRole('button', { name: '前往仪表盘' }));
    await user().click(within(panel).getByRole('button', { name: '检查网页访问设置' }));
    expect(navigate.mock.calls).toEqual([['dashboard'], ['settings']]);
    await user().click(within(panel).getByRole('button', { name: '启动服务' }));
    expect(await screen.findByText('服务已启动，正在重新探测 Memory 状态')).toBeInTheDocument();
    expect(core.calls('start_service')).toHaveLength(1);
    await waitFor(() => expect(core.calls('get_memory_status')).toHaveLength(2));

    core.command('start_service', () => Promise.reject('Gateway 启动失败: port busy'));
    await user().click(within(await statusPanel()).getByRole('button', { name: '启动服务' }));
    expect(await screen.findByText('启动服务失败: Gateway 启动失败: port busy')).toBeInTheDocument();
  });

  const indexCases: { name: string; after: unknown; want: string }[] = [
    {
      name: "the core's message when files and a provider are there",
      after: [{ agentId: 'main', status: { files: 1, chunks: 2 }, embeddingProbe: { ok: true }, scan: { totalFiles: 1 } }],
      want: 'Memory index updated (main).',
    },
    {
      name: 'the empty-index explanation when no workspace has files',
      after: [{ agentId: 'main', status: { files: 0 }, embeddingProbe: { ok: true }, scan: { totalFiles: 0 } }],
      want: '索引命令已执行，但当前 1 个工作区都还没有可索引的记忆文件，所以这里只是更新了空索引。请先在各 workspace 下补充 `MEMORY.md` 或 `memory/*.md`。',
    },
    {
      name: 'the missing memory model when no agent has a provider',
      after: peerStatus,
      want: '索引命令已执行，但记忆搜索还缺少可用的“记忆模型”。聊天主模型负责对话，Memory Search 还需要一个专门用来给记忆做索引的模型。请到设置里为 Memory Search 补充可用 provider 后，再刷新状态。',
    },
  ];
  it.each(indexCases)('index message: $name', async ({ after, want }) => {
    setup();
    await screen.findByRole('group', { name: 'Embeddings' });
    core.command('get_memory_status', () => after);
    await user().click(screen.getByRole('button', { name: '强制重建索引' }));
    expect(await screen.findByRole('status', { name: '索引结果' })).toHaveTextContent(want);
    expect(core.calls('index_memory')).toEqual([{ force: true }]);
    expect(core.calls('get_memory_workspace_overview')).toHaveLength(2);
  });

  it('shows a failed index as the mapped status error', async () => {
    setup({ failing: { index_memory: 'Config warnings:\n- plugins.entries.x: stale\nMemory search disabled.' } });
    await screen.findByRole('group', { name: 'Embeddings' });
    await user().click(screen.getByRole('button', { name: '强制重建索引' }));
    expect(await statusPanel()).toHaveTextContent('当前 Memory Search 仍是关闭状态。');
    expect(screen.queryByRole('status', { name: '索引结果' })).toBeNull();
  });

  it('switches memory search off, which disables the memory actions', async () => {
    setup();
    await screen.findByRole('group', { name: 'Embeddings' });
    const config = { agents: { defaults: { memorySearch: { enabled: false } } } };
    core.command('get_config', () => config);
    core.command('get_memory_status', () => Promise.reject('Memory search disabled.'));
    await user().click(screen.getByRole('switch', { name: '关闭 Memory Search' }));
    expect(await screen.findByText('Memory Search 已关闭')).toBeInTheDocument();
    expect(core.calls('set_memory_search_enabled')).toEqual([{ enabled: false }]);
    expect(await screen.findByRole('switch', { name: '打开 Memory Search' })).toHaveAttribute('aria-checked', 'false');
    expect(await statusPanel()).toHaveTextContent('当前 Memory Search 已被配置关闭');
    expect(screen.getByText('Memory Search 已关闭，打开页头右侧开关后才能搜索。')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '预览候选' })).toBeDisabled();

    core.command('set_memory_search_enabled', () => Promise.reject('写入配置文件失败: denied'));
    await user().click(screen.getByRole('switch', { name: '打开 Memory Search' }));
    expect(await statusPanel()).toHaveTextContent('切换 Memory Search 失败: 写入配置文件失败: denied');
  });

  it('shows the off notice only when no status error explains it', async () => {
    setup({ config: {}, status: [] });
    expect(await screen.findByText('Memory Search 当前已关闭')).toBeInTheDocument();
    expect(screen.getByText('暂未读取到 Memory 状态，可点击右下角“刷新状态”重新获取。')).toBeInTheDocument();
  });
});

describe('MemoryPage search and promotion', () => {
  it('searches with the trimmed query and shows results, an empty answer and a failure', async () => {
    setup();
    await screen.findByRole('group', { name: 'Embeddings' });
    expect(screen.getByText('暂无搜索结果，先输入关键词尝试查询。')).toBeInTheDocument();
    core.command('search_memory', () => ({ results: [{ path: 'MEMORY.md', score: 0.51234, snippet: '用户喜欢在早上喝咖啡。' }] }));
    const field = screen.getByRole('searchbox', { name: '搜索关键词' });
    await user().type(field, '  咖啡 {Enter}');
    const hit = await screen.findByRole('listitem', { name: 'MEMORY.md' });
    expect(hit).toHaveTextContent('score 0.512');
    expect(hit).toHaveTextContent('用户喜欢在早上喝咖啡。');
    expect(core.calls('search_memory')).toEqual([{ query: '咖啡', maxResults: 8 }]);

    core.command('search_memory', () => ({ results: [] }));
    await user().click(screen.getByRole('button', { name: '搜索' }));
    expect(await screen.findByText('没有找到相关记忆，建议换个关键词，或先重建索引后再试。')).toBeInTheDocument();

    core.command('search_memory', () => Promise.reject(GATEWAY_HINT));
    await user().click(screen.getByRole('button', { name: '搜索' }));
    expect(await within(region('搜索记忆')).findByRole('alert')).toHaveTextContent(
      '无法连接本地 Gateway。请先确认服务已启动，并检查网页访问方式或网关配置。',
    );
  });

  it('previews candidates and explains one by its selector cut at 120 characters', async () => {
    setup();
    await screen.findByRole('group', { name: 'Embeddings' });
    expect(screen.getByText('还没有提升候选，先点击“预览候选”。')).toBeInTheDocument();
    const long = '记忆'.repeat(70);
    core.command('promote_memory', () => ({ candidates: [{ snippet: long, finalScore: 0.9 }, { score: 0.1 }] }));
    core.command('explain_memory_promotion', () => ({ selector: 'x', reasons: ['recall'] }));
    await user().click(screen.getByRole('button', { name: '预览候选' }));
    expect(await screen.findByText('已刷新提升候选')).toBeInTheDocument();
    expect(core.calls('promote_memory')).toEqual([{ apply: false, limit: 8, includePromoted: false }]);
    const first = screen.getByRole('listitem', { name: '候选 1' });
    expect(first).toHaveTextContent('score 0.900');

    await user().click(within(first).getByRole('button', { name: '候选解释' }));
    const dialog = await screen.findByRole('dialog', { name: '候选解释' });
    const selector = `${long.slice(0, 120)}...`;
    expect(within(dialog).getByText(selector)).toBeInTheDocument();
    expect(core.calls('explain_memory_promotion')).toEqual([{ selector, includePromoted: false }]);
    expect(await within(dialog).findByText(/"reasons": \[/)).toBeInTheDocument();
    await user().click(within(dialog).getByRole('button', { name: '关闭' }));

    await user().click(within(screen.getByRole('listitem', { name: '候选 2' })).getByRole('button', { name: '候选解释' }));
    expect(within(await screen.findByRole('dialog', { name: '候选解释' })).getByRole('alert')).toHaveTextContent(
      '当前候选缺少可用于解释的 selector / key / path / snippet。',
    );
    expect(core.calls('explain_memory_promotion')).toHaveLength(1);
  });

  it('shows an explanation failure as it came, and applies promotion with a status reload', async () => {
    setup();
    await screen.findByRole('group', { name: 'Embeddings' });
    core.command('promote_memory', ({ apply }) => ({ candidates: apply ? [] : [{ key: 'k-1' }] }));
    core.command('explain_memory_promotion', () => Promise.reject('No promotion candidate matched "k-1".\nError: exit 1'));
    await user().click(screen.getByRole('button', { name: '预览候选' }));
    await user().click(within(await screen.findByRole('listitem', { name: 'k-1' })).getByRole('button', { name: '候选解释' }));
    const dialog = await screen.findByRole('dialog', { name: '候选解释' });
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('No promotion candidate matched "k-1". Error: exit 1');
    await user().click(within(dialog).getByRole('button', { name: '关闭' }));

    await user().click(screen.getByRole('button', { name: '应用提升' }));
    expect(await screen.findByText('已执行记忆提升')).toBeInTheDocument();
    expect(core.calls('promote_memory').at(-1)).toEqual({ apply: true, limit: 8, includePromoted: false });
    await waitFor(() => expect(core.calls('get_memory_status')).toHaveLength(2));

    core.command('promote_memory', () => Promise.reject('plugin not found: memory'));
    await user().click(screen.getByRole('button', { name: '预览候选' }));
    expect(await within(region('提升候选')).findByRole('alert')).toHaveTextContent('检测到旧的 Memory 插件标识');
  });
});

describe('MemoryPage dreaming', () => {
  it('falls back to the configuration summary when the live read fails', async () => {
    vi.mocked(openGatewayClient).mockRejectedValue(new Error('pairing required'));
    setup({ dreaming: { enabled: true, frequency: '' } });
    const dreaming = region('Dreaming');
    expect(await within(dreaming).findByText('实时 Dreaming 状态暂不可用，当前已回退到本地配置摘要。')).toBeInTheDocument();
    expect(within(dreaming).getByText('当前 Gateway 连接需要重新配对或批准权限升级，实时状态暂不可用。')).toBeInTheDocument();
    expect(tile('状态', dreaming)).toHaveTextContent('已启用');
    expect(tile('频率', dreaming)).toHaveTextContent('未配置');
  });

  it('reads again once the gateway is back when its restart cut the first socket', async () => {
    vi.mocked(openGatewayClient).mockImplementationOnce(async (_url, _token, handlers) => {
      handlers?.onClose?.('连接已关闭');
      throw new Error('连接已关闭');
    });
    setup();
    core.command('probe_service_ready', () => Promise.resolve(true));
    const dreaming = region('Dreaming');
    expect(
      await within(dreaming).findByText('实时状态：总信号 5 · grounded 2 · 今日提升 1', {}, { timeout: 6000 }),
    ).toBeInTheDocument();
    expect(openGatewayClient).toHaveBeenCalledTimes(2);
    expect(core.calls('probe_service_ready').length).toBeGreaterThan(0);
    expect(within(dreaming).queryByText(/暂不可用/)).toBeNull();
  });

  it('keeps the configured values without a live dreaming object, and closes the client after a failed request', async () => {
    client.request.mockResolvedValueOnce({ ok: true });
    setup();
    const dreaming = region('Dreaming');
    await waitFor(() => expect(client.close).toHaveBeenCalledTimes(1));
    expect(tile('状态', dreaming)).toHaveTextContent('未启用');
    expect(within(dreaming).queryByText(/实时状态：/)).toBeNull();
    expect(within(dreaming).queryByText(/暂不可用/)).toBeNull();

    client.request.mockRejectedValueOnce(new Error('Gateway 请求超时: doctor.memory.status'));
    await user().click(within(dreaming).getByRole('button', { name: '刷新摘要' }));
    expect(await within(dreaming).findByText('Gateway 请求超时: doctor.memory.status')).toBeInTheDocument();
    expect(client.close).toHaveBeenCalledTimes(2);
  });
});

/** Selects light.md, MEMORY.md, light.md again; the reads wait for their answers, in that order. */
async function readLightMemoryLight(): Promise<((content: string) => void)[]> {
  await screen.findByRole('textbox', { name: 'MEMORY.md 内容' });
  const answers: ((content: string) => void)[] = [];
  core.command('read_memory_workspace_path', ({ path }) =>
    new Promise((resolve) => answers.push((content) => resolve({ kind: 'workspace', path, exists: true, content }))),
  );
  const light = `${WS}/memory/dreaming/light.md`;
  await user().selectOptions(fileSelect(), light);
  await user().selectOptions(fileSelect(), `${WS}/MEMORY.md`);
  await user().selectOptions(fileSelect(), light);
  return answers;
}

describe('MemoryPage workspace files', () => {
  it('lists the files, reads the selected one and saves it on blur', async () => {
    setup();
    const editor = await screen.findByRole('textbox', { name: 'MEMORY.md 内容' });
    expect(editor).toHaveValue('# 长期记忆\n喝咖啡');
    expect([...(fileSelect() as HTMLSelectElement).options].map((o) => o.textContent)).toEqual([
      'main · MEMORY.md · 已存在',
      'main · dreams.md · 未创建',
      'main · light.md · 已存在',
    ]);
    const files = region('工作区文件');
    expect(within(files).getByText(CONFIG_DIR)).toBeInTheDocument();
    expect(within(files).getByText('已发现 1 个 workspace，文件总数 3。')).toBeInTheDocument();
    expect(within(files).getByText('长期记忆主文件，会承接人工维护内容和提升后的稳定记忆。')).toBeInTheDocument();

    await user().type(editor, '!');
    expect(fileStatus()).toHaveTextContent('待保存');
    await act(async () => editor.blur());
    await waitFor(() => expect(fileStatus()).toHaveTextContent('MEMORY.md 已保存'));
    expect(disk[`${WS}/MEMORY.md`]).toBe('# 长期记忆\n喝咖啡!');
    expect(core.calls('write_memory_workspace_path')).toEqual([{ path: `${WS}/MEMORY.md`, content: '# 长期记忆\n喝咖啡!' }]);
    await waitFor(() => expect(core.calls('get_memory_workspace_overview')).toHaveLength(2));
    expect(fileStatus()).toHaveTextContent('已同步');
    await act(async () => editor.blur());
    expect(core.calls('write_memory_workspace_path')).toHaveLength(1);
  });

  it('creates the missing dreams.md empty, lists it again and shows it as existing', async () => {
    setup();
    await screen.findByRole('textbox', { name: 'MEMORY.md 内容' });
    await user().selectOptions(fileSelect(), `${WS}/dreams.md`);
    expect(await screen.findByText('当前 workspace 中还没有 dreams.md')).toBeInTheDocument();
    expect(within(region('工作区文件')).getByText('缺失')).toBeInTheDocument();
    await user().click(screen.getByRole('button', { name: '创建 dreams.md' }));
    const editor = await screen.findByRole('textbox', { name: 'dreams.md 内容' });
    expect(editor).toHaveValue('');
    expect(disk[`${WS}/dreams.md`]).toBe('');
    await waitFor(() => expect(core.calls('get_memory_workspace_overview')).toHaveLength(2));
    expect(within(region('工作区文件')).getByText('存在')).toBeInTheDocument();
    expect(fileStatus()).toHaveTextContent('已同步');
    expect(tile('主日志', region('Dreaming'))).toHaveTextContent('dreams.md 已创建');
    expect((fileSelect() as HTMLSelectElement).selectedOptions[0].textContent).toBe('main · dreams.md · 已存在');
  });

  it('keeps the editor and the typed text while a created file is read again, and saves it on blur', async () => {
    setup();
    await screen.findByRole('textbox', { name: 'MEMORY.md 内容' });
    await user().selectOptions(fileSelect(), `${WS}/dreams.md`);
    const reads: (() => void)[] = [];
    core.command('read_memory_workspace_path', ({ path }) => {
      const content = disk[path as string] ?? '';
      return new Promise((resolve) => reads.push(() => resolve({ kind: 'workspace', path, exists: true, content })));
    });
    await user().click(await screen.findByRole('button', { name: '创建 dreams.md' }));
    await waitFor(() => expect(reads).toHaveLength(1));
    const editor = screen.getByRole('textbox', { name: 'dreams.md 内容' });
    await user().type(editor, '梦境');
    await act(async () => editor.blur());
    await waitFor(() => expect(disk[`${WS}/dreams.md`]).toBe('梦境'));
    // The read begun before the write answers with the empty file last.
    await act(async () => reads.forEach((answer) => answer()));
    expect(screen.getByRole('textbox', { name: 'dreams.md 内容' })).toHaveValue('梦境');
    await waitFor(() => expect(fileStatus()).toHaveTextContent('已同步'));
  });

  it('neither edits, saves nor creates a locked file', async () => {
    const config = { ...ON, meta: { manager: { fileLocks: { enabled: true, protectedPaths: [' MEMORY.md ', `${WS}\\dreams.md`] } } } };
    setup({ config });
    const editor = await screen.findByRole('textbox', { name: 'MEMORY.md 内容' });
    expect(editor).toHaveAttribute('readonly');
    fireEvent.change(editor, { target: { value: 'changed' } });
    await act(async () => editor.blur());
    expect(editor).toHaveValue('# 长期记忆\n喝咖啡');
    expect(fileStatus()).toHaveTextContent('当前文件命中统一文件锁名单，可查看内容但不会自动保存或手动写入。');
    expect(fileStatus()).toHaveTextContent('统一文件锁');
    await user().click(screen.getByRole('button', { name: '查看' }));
    expect(within(screen.getByRole('dialog', { name: '查看 MEMORY.md' })).getByRole('button', { name: '保存' })).toBeDisabled();
    await user().click(screen.getByRole('button', { name: '关闭' }));

    await user().selectOptions(fileSelect(), `${WS}/dreams.md`);
    expect(await screen.findByRole('button', { name: '创建 dreams.md' })).toBeDisabled();
    expect(screen.getByText('当前文件已被统一文件锁保护，需到设置页调整名单后才能创建或写入。')).toBeInTheDocument();
    await user().selectOptions(fileSelect(), `${WS}/memory/dreaming/light.md`);
    expect(await screen.findByRole('textbox', { name: 'light.md 内容' })).not.toHaveAttribute('readonly');
    expect(core.calls('write_memory_workspace_path')).toHaveLength(0);
  });

  it('applies only the newest read', async () => {
    setup();
    const answers = await readLightMemoryLight();
    expect(answers).toHaveLength(3);
    expect(screen.getByText('正在读取文件内容...')).toBeInTheDocument();
    await act(async () => answers[2]('newest'));
    await act(async () => answers[0]('stale'));
    await act(async () => answers[1]('stale memory'));
    expect(screen.getByRole('textbox', { name: 'light.md 内容' })).toHaveValue('newest');
    expect(fileStatus()).toHaveTextContent('已同步');
  });

  it('keeps reading a file while an older read of it answers', async () => {
    setup();
    const answers = await readLightMemoryLight();
    await act(async () => answers[0]('stale'));
    // No empty editor to type into while the file's newest read still runs.
    expect(screen.getByText('正在读取文件内容...')).toBeInTheDocument();
    expect(screen.queryByRole('textbox', { name: 'light.md 内容' })).toBeNull();
    expect(fileStatus()).toHaveTextContent('读取中');
    await act(async () => answers[2]('newest'));
    expect(screen.getByRole('textbox', { name: 'light.md 内容' })).toHaveValue('newest');
  });

  it('offers no writable editor for a file that could not be read, so its text is never replaced', async () => {
    setup({ failing: { read_memory_workspace_path: '读取文件失败: 不是有效的 UTF-8 文本' } });
    expect(await within(region('工作区文件')).findByRole('alert')).toHaveTextContent('读取文件失败');
    const editor = screen.getByRole('textbox', { name: 'MEMORY.md 内容' });
    expect(editor).toHaveAttribute('readonly');
    fireEvent.change(editor, { target: { value: '新内容' } });
    await act(async () => editor.blur());
    expect(core.calls('write_memory_workspace_path')).toHaveLength(0);
    expect(disk[`${WS}/MEMORY.md`]).toBe('# 长期记忆\n喝咖啡');
  });

  it('keeps the typed text and shows the error when a write fails', async () => {
    setup({ failing: { write_memory_workspace_path: '该文件已被统一文件锁保护，请先到设置页面调整名单后再写入: /x' } });
    const editor = await screen.findByRole('textbox', { name: 'MEMORY.md 内容' });
    await user().type(editor, '+');
    await act(async () => editor.blur());
    expect(await within(region('工作区文件')).findByRole('alert')).toHaveTextContent('该文件已被统一文件锁保护');
    expect(fileStatus()).toHaveTextContent('MEMORY.md 保存失败');
    expect(editor).toHaveValue('# 长期记忆\n喝咖啡+');
  });

  it('opens the configuration folder and the workspace, and alerts a failure', async () => {
    setup();
    await screen.findByRole('textbox', { name: 'MEMORY.md 内容' });
    const files = region('工作区文件');
    await user().click(within(files).getByRole('button', { name: '打开配置目录' }));
    await user().click(within(files).getByRole('button', { name: '打开当前 Workspace' }));
    expect(core.calls('open_directory')).toEqual([{ path: CONFIG_DIR }, { path: WS }]);
    core.command('open_directory', () => Promise.reject('目录不存在'));
    await user().click(within(files).getByRole('button', { name: '打开当前 Workspace' }));
    await waitFor(() => expect(window.alert).toHaveBeenCalledWith('打开工作区目录失败: 目录不存在'));
  });

  it('shows an overview failure as it came', async () => {
    setup({ failing: { get_memory_workspace_overview: '解析配置文件失败: expected value at line 1' } });
    expect(await within(region('工作区文件')).findByRole('alert')).toHaveTextContent('解析配置文件失败: expected value at line 1');
    expect(within(region('Dreaming')).getByRole('alert')).toHaveTextContent('解析配置文件失败');
    expect(within(region('工作区文件')).getByText('暂未发现 Memory 工作区文件。')).toBeInTheDocument();
  });
});

describe('MemoryPage outside the app', () => {
  it('asks nothing and shows its empty states', async () => {
    setup({ inside: false });
    expect(screen.getByText('暂未读取到 Memory 状态，可点击右下角“刷新状态”重新获取。')).toBeInTheDocument();
    expect(screen.getByText('暂未发现 Memory 工作区文件。')).toBeInTheDocument();
    expect(screen.getByText('暂无搜索结果，先输入关键词尝试查询。')).toBeInTheDocument();
    expect(core.calls()).toEqual([]);
    expect(openGatewayClient).not.toHaveBeenCalled();
  });
});
