import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { openDialog } from '../../../lib/bridge';
import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { AgentBootstrapFile, AgentConfig } from '../../../types/agents';
import { AgentsPage } from '../AgentsPage';
import { agent } from './fixtures';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal, () => ({
    openDialog: vi.fn(),
  })),
);

const MAIN = agent('main', { name: '主代理', isDefault: true, workspace: '/ws/main' });
const CODER = agent('coder', { name: '码农', workspace: '/ws/coder', toolsDeny: ['exec'] });

interface Setup {
  agents?: AgentConfig[];
  channels?: unknown[];
  config?: unknown;
  files?: Record<string, string>;
  /** Commands that fail with the given text. */
  failing?: Record<string, string>;
}

let core: FakeCore;
let registered: unknown[];
let flag: boolean[];
let stored: AgentConfig[];
let files: Record<string, string>;

function fileRecord(agentId: string, name: string): AgentBootstrapFile {
  const path = `${stored.find((a) => a.id === agentId)?.workspace ?? '/none'}/${name}`;
  return { name, exists: path in files, path };
}

function setup({ agents = [MAIN, CODER], channels = [], config = {}, files: initial = {}, failing = {} }: Setup = {}) {
  stored = agents.map((a) => ({ ...a }));
  files = { ...initial };
  core.command('get_agents_list', () => stored.map((a) => ({ ...a })));
  core.command('get_ai_config', () => ({ available_models: ['openai/gpt-5', 'anthropic/claude'] }));
  core.command('get_channels_config', () => channels);
  core.command('get_config', () => config);
  core.command('save_agent', ({ agent: saved }) => {
    const record = saved as AgentConfig;
    const at = stored.findIndex((a) => a.id === record.id);
    if (at >= 0) stored[at] = { ...record };
    else stored.push({ ...record });
    return `Agent ${record.name} 已保存`;
  });
  core.command('delete_agent', ({ agentId }) => {
    stored = stored.filter((a) => a.id !== agentId);
    return `Agent ${agentId} 已删除`;
  });
  core.command('list_agent_bootstrap_files', ({ agentId }) =>
    ['AGENTS.md', 'SOUL.md', 'IDENTITY.md', 'USER.md', 'TOOLS.md', 'HEARTBEAT.md', 'BOOTSTRAP.md', 'MEMORY.md'].map((n) =>
      fileRecord(agentId as string, n),
    ),
  );
  core.command('read_agent_bootstrap_file', ({ agentId, fileName }) => {
    const record = fileRecord(agentId as string, fileName as string);
    return { ...record, content: files[record.path] ?? '' };
  });
  core.command('write_agent_bootstrap_file', ({ agentId, fileName, content }) => {
    files[fileRecord(agentId as string, fileName as string).path] = content as string;
    return `${fileName} 已保存`;
  });
  core.command('resolve_dialog_default_path', ({ rawPath }) => rawPath);
  for (const [name, text] of Object.entries(failing)) core.command(name, () => Promise.reject(text));
  render(
    <AgentsPage registerBeforeLeave={(hook) => registered.push(hook)} onShowAgentsNavChange={(show) => flag.push(show)} />,
  );
}

const user = () => userEvent.setup();
const agentRow = (name: RegExp) => within(screen.getByRole('list', { name: '代理列表' })).getByRole('button', { name });
const section = (name: string) => screen.getByRole('region', { name });
const expand = async (name: string) => {
  const header = within(section(name)).getAllByRole('button')[0];
  if (header.getAttribute('aria-expanded') !== 'true') await user().click(header);
};
const lastSaved = () => core.calls('save_agent').at(-1)?.agent as AgentConfig;

beforeEach(() => {
  core = installFakeCore();
  registered = [];
  flag = [];
  vi.mocked(openDialog).mockReset();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('AgentsPage', () => {
  it('loads the four sources, selects the first agent and clears any before-leave action', async () => {
    setup({ agents: [CODER, MAIN] });
    expect(await screen.findByRole('heading', { name: /主代理/ })).toHaveTextContent('当前默认');
    expect(registered).toEqual([null]);
    for (const name of ['get_agents_list', 'get_ai_config', 'get_channels_config', 'get_config']) {
      expect(core.calls(name)).toHaveLength(1);
    }
    const rows = within(screen.getByRole('list', { name: '代理列表' })).getAllByRole('button');
    expect(rows.map((r) => r.textContent)).toEqual([expect.stringContaining('主代理'), expect.stringContaining('码农')]);
    expect(screen.queryByRole('button', { name: '删除代理' })).toBeNull();
    await user().click(agentRow(/码农/));
    expect(screen.getByRole('button', { name: '删除代理' })).toBeInTheDocument();
    expect(core.calls('set_default_agent')).toHaveLength(0);
  });

  it('shows a load failure and the empty state', async () => {
    setup({ agents: [], failing: { get_channels_config: '读取渠道失败' } });
    expect(await screen.findByText('暂无可编辑代理')).toBeInTheDocument();
    expect(screen.getByRole('alert')).toHaveTextContent('操作失败读取渠道失败');
    expect(screen.getByText('点击左上角加号创建新的代理配置。')).toBeInTheDocument();
  });

  it('creates an agent from a normalised id, turns the flag on and selects it', async () => {
    setup();
    await screen.findByRole('heading', { name: /主代理/ });
    await user().click(screen.getByRole('button', { name: '新建代理' }));
    const dialog = screen.getByRole('dialog', { name: '新建代理' });
    await user().type(within(dialog).getByLabelText(/代理 ID/), 'Code Reviewer');
    await user().type(within(dialog).getByLabelText(/名称/), '审查官');
    await user().click(within(dialog).getByRole('button', { name: '创建' }));
    expect(await screen.findByText('审查官 已创建')).toBeInTheDocument();
    expect(lastSaved()).toMatchObject({
      id: 'code-reviewer',
      name: '审查官',
      workspace: '~/.openclaw/workspace-code-reviewer',
      mentionPatterns: ['@code-reviewer'],
      sandboxMode: 'off',
    });
    expect(flag).toEqual([true]);
    expect(agentRow(/审查官/)).toHaveAttribute('aria-current', 'true');
    expect(screen.getByRole('heading', { name: '审查官' })).toBeInTheDocument();
  });

  const refusals: { name: string; id: string; agentName: string; want: string }[] = [
    { name: 'an id differing only in case', id: 'CODER', agentName: 'x', want: '该代理 ID 已存在' },
    { name: 'an id differing only in blanks', id: '  main ', agentName: 'x', want: '该代理 ID 已存在' },
    { name: 'no id', id: ' ', agentName: 'x', want: '请输入代理 ID' },
    { name: 'no name', id: 'fresh', agentName: ' ', want: '请输入代理名称' },
  ];
  for (const c of refusals) {
    it(`refuses ${c.name}`, async () => {
      setup();
      await screen.findByRole('heading', { name: /主代理/ });
      await user().click(screen.getByRole('button', { name: '新建代理' }));
      const dialog = screen.getByRole('dialog', { name: '新建代理' });
      await user().type(within(dialog).getByLabelText(/代理 ID/), c.id);
      await user().type(within(dialog).getByLabelText(/名称/), c.agentName);
      await user().click(within(dialog).getByRole('button', { name: '创建' }));
      expect(within(dialog).getByRole('alert')).toHaveTextContent(c.want);
      expect(core.calls('save_agent')).toHaveLength(0);
      await user().type(within(dialog).getByLabelText(/名称/), 'y');
      expect(within(dialog).queryByRole('alert')).toBeNull();
    });
  }

  it('offers the Feishu accounts, saves a chosen route and drops a WeChat route to a vanished account', async () => {
    const withRoutes = agent('coder', {
      name: '码农',
      workspace: '/ws/coder',
      bindings: [
        { channel: 'openclaw-weixin', accountId: 'old' },
        { channel: 'openclaw-weixin', accountId: 'w1' },
      ],
    });
    setup({
      agents: [MAIN, withRoutes],
      channels: [
        { id: 'feishu', config: { defaultAccount: 'a', accounts: { a: { name: '客服' }, b: {} } } },
        { id: 'openclaw-weixin', config: { accounts: { w1: { name: '小号' } } } },
      ],
    });
    await screen.findByRole('heading', { name: /主代理/ });
    await user().click(agentRow(/码农/));
    const summary = await within(section('渠道路由')).findByRole('list', { name: '已绑定路由' });
    await waitFor(() => expect(within(summary).getAllByRole('listitem').map((c) => c.textContent)).toEqual(['微信 · 小号']));

    await expand('渠道路由');
    const card = within(section('渠道路由')).getByRole('group', { name: '飞书 / Lark' });
    const entries = within(card).getAllByRole('button').map((b) => b.textContent);
    expect(entries).toEqual([
      expect.stringMatching(/^默认账号默认当前默认账号 ID: a/),
      expect.stringMatching(/^全部账号/),
      expect.stringMatching(/^客服账号 ID: a · 当前默认账号/),
      expect.stringMatching(/^b账号 ID: b$/),
    ]);
    expect(card).toHaveTextContent('已登记账号: 2');
    expect(card).toHaveTextContent('默认: 客服');
    await user().click(within(card).getByRole('button', { name: /^客服/ }));
    expect(within(card).getByRole('button', { name: /^客服/ })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByText('飞书 / Lark · 客服')).toBeInTheDocument();

    await user().click(screen.getByRole('button', { name: '保存配置' }));
    expect(await screen.findByText('码农 已保存')).toBeInTheDocument();
    expect(lastSaved().bindings).toEqual([
      { channel: 'openclaw-weixin', accountId: 'w1' },
      { channel: 'feishu', accountId: 'a' },
    ]);
    expect(flag).toEqual([true]);
  });

  it('keeps WeChat routes when the channel list could not be read', async () => {
    const routed = agent('main', { name: '主代理', isDefault: true, bindings: [{ channel: 'openclaw-weixin', accountId: 'w1' }] });
    setup({ agents: [routed], failing: { get_channels_config: '读取配置文件失败' } });
    await screen.findByRole('heading', { name: /主代理/ });
    await user().click(screen.getByRole('button', { name: '保存配置' }));
    await screen.findByText('主代理 已保存');
    expect(lastSaved().bindings).toEqual([{ channel: 'openclaw-weixin', accountId: 'w1' }]);
  });

  it('moves a tool from the deny list to the allow list', async () => {
    setup();
    await screen.findByRole('heading', { name: /主代理/ });
    await user().click(agentRow(/码农/));
    await expand('工具权限');
    const allow = screen.getByRole('group', { name: '允许的工具' });
    const deny = screen.getByRole('group', { name: '禁止的工具' });
    expect(within(deny).getByRole('button', { name: '执行命令' })).toBeInTheDocument();
    await user().click(within(deny).getByRole('button', { name: '执行命令' }));
    expect(within(deny).getByRole('listbox')).toBeInTheDocument();
    await user().click(within(allow).getByRole('button', { name: '请选择' }));
    expect(within(deny).queryByRole('listbox')).toBeNull();
    await user().click(within(allow).getByRole('option', { name: /执行命令/ }));
    expect(within(allow).getByRole('button', { name: '执行命令' })).toBeInTheDocument();
    expect(within(deny).getByRole('button', { name: '请选择' })).toBeInTheDocument();
    await user().click(screen.getByRole('button', { name: '保存配置' }));
    await screen.findByText('码农 已保存');
    expect(lastSaved()).toMatchObject({ toolsAllow: ['exec'], toolsDeny: [] });
  });

  it('saves a bootstrap file when the editor loses focus', async () => {
    setup({ files: { '/ws/main/AGENTS.md': '# rules' } });
    await screen.findByRole('heading', { name: /主代理/ });
    await expand('Bootstrap 文件');
    const editor = await screen.findByRole('textbox', { name: 'AGENTS.md 内容' });
    expect(editor).toHaveValue('# rules');
    await user().type(editor, '!');
    expect(screen.getByRole('status', { name: '文件状态' })).toHaveTextContent('待保存');
    await act(async () => editor.blur());
    await waitFor(() => expect(screen.getByRole('status', { name: '文件状态' })).toHaveTextContent('AGENTS.md 已自动保存'));
    expect(files['/ws/main/AGENTS.md']).toBe('# rules!');
    expect(screen.getByRole('status', { name: '文件状态' })).toHaveTextContent('已同步');
    await act(async () => editor.blur());
    expect(core.calls('write_agent_bootstrap_file')).toHaveLength(1);
  });

  it('keeps the typed text and shows the error when a bootstrap write fails', async () => {
    setup({ files: { '/ws/main/AGENTS.md': 'a' }, failing: { write_agent_bootstrap_file: '该文件已被统一文件锁保护' } });
    await screen.findByRole('heading', { name: /主代理/ });
    await expand('Bootstrap 文件');
    const editor = await screen.findByRole('textbox', { name: 'AGENTS.md 内容' });
    await user().type(editor, 'b');
    await act(async () => editor.blur());
    expect(await within(section('Bootstrap 文件')).findByRole('alert')).toHaveTextContent('该文件已被统一文件锁保护');
    expect(screen.getByRole('status', { name: '文件状态' })).toHaveTextContent('待保存AGENTS.md 保存失败');
    expect(editor).toHaveValue('ab');
  });

  it('creates a missing bootstrap file with the button', async () => {
    setup();
    await screen.findByRole('heading', { name: /主代理/ });
    await expand('Bootstrap 文件');
    expect(await screen.findByText('当前工作空间中还没有 AGENTS.md')).toBeInTheDocument();
    await user().click(screen.getByRole('button', { name: '创建 AGENTS.md' }));
    expect(await screen.findByRole('textbox', { name: 'AGENTS.md 内容' })).toHaveValue('');
    expect(files['/ws/main/AGENTS.md']).toBe('');
  });

  it('reads a locked SOUL.md but neither edits, saves nor creates it', async () => {
    const config = { meta: { manager: { fileLocks: { enabled: true, protectedPaths: [] } } } };
    setup({ config, files: { '/ws/main/SOUL.md': 'calm' } });
    await screen.findByRole('heading', { name: /主代理/ });
    await expand('Bootstrap 文件');
    await user().selectOptions(screen.getByLabelText('选择文件'), 'SOUL.md');
    const editor = await screen.findByRole('textbox', { name: 'SOUL.md 内容' });
    expect(editor).toHaveValue('calm');
    expect(editor).toHaveAttribute('readonly');
    fireEvent.change(editor, { target: { value: 'changed' } });
    await act(async () => editor.blur());
    expect(editor).toHaveValue('calm');
    expect(screen.getByRole('status', { name: '文件状态' })).toHaveTextContent('统一文件锁');
    await user().click(screen.getByRole('button', { name: '查看' }));
    expect(within(screen.getByRole('dialog', { name: '查看 SOUL.md' })).getByRole('button', { name: '保存' })).toBeDisabled();
    await user().click(screen.getByRole('button', { name: '关闭' }));

    delete files['/ws/main/SOUL.md'];
    await user().selectOptions(screen.getByLabelText('选择文件'), 'USER.md');
    await user().selectOptions(screen.getByLabelText('选择文件'), 'SOUL.md');
    expect(await screen.findByRole('button', { name: '创建 SOUL.md' })).toBeDisabled();
    expect(screen.getByText('当前文件已被统一文件锁保护，需到设置页调整名单后才能创建或写入。')).toBeInTheDocument();
    expect(core.calls('write_agent_bootstrap_file')).toHaveLength(0);
  });

  it('disables the bootstrap editor while a workspace change is unsaved', async () => {
    setup({ files: { '/ws/main/AGENTS.md': 'x' } });
    await screen.findByRole('heading', { name: /主代理/ });
    await expand('Bootstrap 文件');
    expect(await screen.findByRole('textbox', { name: 'AGENTS.md 内容' })).toBeEnabled();
    await user().click(screen.getByRole('button', { name: '恢复默认工作空间' }));
    expect(screen.getByLabelText('工作空间')).toHaveValue('~/.openclaw/workspace-main');
    expect(screen.getByRole('textbox', { name: 'AGENTS.md 内容' })).toBeDisabled();
    expect(screen.getByText(/工作空间路径已修改但尚未保存/)).toBeInTheDocument();
  });

  it('reads the files again from a workspace once its change is saved', async () => {
    setup({ files: { '/ws/main/AGENTS.md': 'old place', '/moved/AGENTS.md': 'new place' } });
    await screen.findByRole('heading', { name: /主代理/ });
    await expand('Bootstrap 文件');
    expect(await screen.findByRole('textbox', { name: 'AGENTS.md 内容' })).toHaveValue('old place');
    vi.mocked(openDialog).mockResolvedValueOnce('/moved');
    await user().click(screen.getByRole('button', { name: '选择工作空间' }));
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'AGENTS.md 内容' })).toBeDisabled());
    await user().click(screen.getByRole('button', { name: '保存配置' }));
    await screen.findByText('主代理 已保存');
    await waitFor(() => expect(screen.getByRole('textbox', { name: 'AGENTS.md 内容' })).toHaveValue('new place'));
    expect(screen.getByRole('textbox', { name: 'AGENTS.md 内容' })).toBeEnabled();
    expect(screen.getByText('/moved/AGENTS.md')).toBeInTheDocument();
  });

  it('applies only the newest read of a file', async () => {
    setup();
    const answers: ((content: string) => void)[] = [];
    core.command('read_agent_bootstrap_file', ({ fileName }) =>
      new Promise((resolve) => answers.push((content) => resolve({ name: fileName, exists: true, path: `/ws/main/${fileName}`, content }))),
    );
    await screen.findByRole('heading', { name: /主代理/ });
    await expand('Bootstrap 文件');
    await user().selectOptions(screen.getByLabelText('选择文件'), 'SOUL.md');
    await user().selectOptions(screen.getByLabelText('选择文件'), 'AGENTS.md');
    expect(answers).toHaveLength(3);
    await act(async () => answers[2]('newest'));
    await act(async () => answers[0]('stale'));
    await act(async () => answers[1]('soul'));
    expect(screen.getByRole('textbox', { name: 'AGENTS.md 内容' })).toHaveValue('newest');
  });

  it('keeps the typed text and writes nothing when the expand dialog closes', async () => {
    setup({ files: { '/ws/main/AGENTS.md': 'a' } });
    await screen.findByRole('heading', { name: /主代理/ });
    await expand('Bootstrap 文件');
    await screen.findByRole('textbox', { name: 'AGENTS.md 内容' });
    await user().click(screen.getByRole('button', { name: '编辑' }));
    const dialog = screen.getByRole('dialog', { name: '编辑 AGENTS.md' });
    await user().type(within(dialog).getByRole('textbox'), 'b');
    await user().click(within(dialog).getByRole('button', { name: '关闭' }));
    expect(screen.getByRole('textbox', { name: 'AGENTS.md 内容' })).toHaveValue('ab');
    expect(core.calls('write_agent_bootstrap_file')).toHaveLength(0);
  });

  it('picks folders through the command facade and reports a failed picker', async () => {
    setup();
    await screen.findByRole('heading', { name: /主代理/ });
    vi.mocked(openDialog).mockResolvedValueOnce('/picked/ws').mockResolvedValueOnce(['/a', '/b']).mockRejectedValueOnce('no portal');
    await user().click(screen.getByRole('button', { name: '选择工作空间' }));
    expect(core.calls('resolve_dialog_default_path').at(-1)).toEqual({ rawPath: '/ws/main', directory: true });
    expect(vi.mocked(openDialog).mock.calls.at(-1)?.[0]).toEqual({ directory: true, multiple: false, defaultPath: '/ws/main' });
    await waitFor(() => expect(screen.getByLabelText('工作空间')).toHaveValue('/picked/ws'));
    await user().click(screen.getByRole('button', { name: '选择Agent 目录' }));
    expect(core.calls('resolve_dialog_default_path').at(-1)).toEqual({ rawPath: '~/.openclaw/agents/main/agent', directory: true });
    expect(screen.getByLabelText('Agent 目录')).toHaveValue('~/.openclaw/agents/main/agent');
    await user().click(screen.getByRole('button', { name: '选择Agent 目录' }));
    expect(await screen.findByText('选择目录失败: no portal')).toBeInTheDocument();
  });

  it('deletes an agent after the confirmation', async () => {
    setup();
    await screen.findByRole('heading', { name: /主代理/ });
    await user().click(agentRow(/码农/));
    await user().click(screen.getByRole('button', { name: '删除代理' }));
    const dialog = screen.getByRole('dialog', { name: '确认删除代理' });
    expect(dialog).toHaveTextContent('删除后，代理 码农 会从列表中移除。');
    await user().click(within(dialog).getByRole('button', { name: '确认删除' }));
    expect(await screen.findByText('码农 已删除')).toBeInTheDocument();
    expect(core.calls('delete_agent')).toEqual([{ agentId: 'coder' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(within(screen.getByRole('list', { name: '代理列表' })).getAllByRole('button')).toHaveLength(1);
    expect(screen.getByRole('heading', { name: /主代理/ })).toBeInTheDocument();
  });

  it('shows a failed save as it came and keeps the working copy', async () => {
    setup({ failing: { save_agent: '写入配置文件失败: 只读\n第二行' } });
    await screen.findByRole('heading', { name: /主代理/ });
    await user().clear(screen.getByLabelText('名称'));
    await user().type(screen.getByLabelText('名称'), '新名字');
    await user().click(screen.getByRole('button', { name: '保存配置' }));
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveTextContent('操作失败');
    expect(alert.querySelector('.whitespace-pre-wrap')?.textContent).toBe('写入配置文件失败: 只读\n第二行');
    expect(screen.getByLabelText('名称')).toHaveValue('新名字');
    expect(flag).toEqual([]);
  });

  it('edits mention patterns as a comma list, commas typed as they come', async () => {
    setup();
    await screen.findByRole('heading', { name: /主代理/ });
    const input = screen.getByLabelText('@ 提及模式');
    await user().type(input, '@a, @b,, @a');
    expect(input).toHaveValue('@a, @b,, @a');
    await user().click(screen.getByRole('button', { name: '保存配置' }));
    await screen.findByText('主代理 已保存');
    expect(lastSaved().mentionPatterns).toEqual(['@a', '@b']);
  });
});
