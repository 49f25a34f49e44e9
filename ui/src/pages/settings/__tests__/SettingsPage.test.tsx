import { act, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { ManagedFileLockStatus } from '../../../types/settings';
import { SettingsPage } from '../SettingsPage';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal, (invoke) => ({
    openDialog: (options: unknown) => invoke('plugin:dialog|open', { options }),
    isAutostartEnabled: () => invoke('plugin:autostart|is_enabled'),
    enableAutostart: () => invoke('plugin:autostart|enable'),
    disableAutostart: () => invoke('plugin:autostart|disable'),
  })),
);

// A shared machine can be slow to settle a chain of saves.
configure({ asyncUtilTimeout: 5000 });

type Json = Record<string, any>;

let core: FakeCore;
let stored: Json;
let order: string[];
/** While set, each save_config waits for the test to release it. */
let holdSaves: boolean;
let releases: (() => void)[];

const STATUS: ManagedFileLockStatus = {
  enabled: true,
  uses_privileged_helper: true,
  tracked_count: 2,
  enforced_count: 1,
  items: [
    { path: '/h/.openclaw/workspace/AGENTS.md', exists: true, tracked: true, enforced: true, mechanism: 'privileged-helper', detail: '' },
    { path: '/h/.openclaw/workspace/SOUL.md', exists: true, tracked: true, enforced: false, mechanism: 'privileged-helper', detail: '' },
  ],
};

function seed(config: Json) {
  stored = structuredClone(config);
}

beforeEach(() => {
  core = installFakeCore();
  order = [];
  holdSaves = false;
  releases = [];
  seed({});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  core.command('plugin:autostart|is_enabled', () => false);
  core.command('get_system_info', () => ({ os: 'linux', config_dir: '/h/.openclaw' }));
  core.command('get_config', () => {
    order.push('get_config');
    return structuredClone(stored);
  });
  core.command('save_config', async ({ config }) => {
    order.push('save_config');
    if (holdSaves) await new Promise<void>((resolve) => releases.push(resolve));
    stored = structuredClone(config as Json);
    return '配置已保存';
  });
  core.command('get_managed_file_lock_status', () => STATUS);
  core.command('get_storage_cleanup_overview', () => ({ configDir: '/h/.openclaw', tempDir: '/h/.cache/vexlan/scratch', totalReclaimableBytes: 0, items: [] }));
});

async function renderPage(props: Parameters<typeof SettingsPage>[0] = {}) {
  render(<SettingsPage {...props} />);
  await waitFor(() => expect(screen.getByRole('combobox', { name: '时区' })).toBeEnabled());
}

const toggle = (name: string) => screen.getByRole('switch', { name });
const select = (name: string) => screen.getByRole('combobox', { name }) as HTMLSelectElement;
const tokenField = () => screen.getByLabelText('访问口令 (Gateway 网关令牌)') as HTMLInputElement;

async function releaseNextSave() {
  await waitFor(() => expect(releases.length).toBeGreaterThan(0));
  await act(async () => releases.shift()!());
}

describe('SettingsPage', () => {
  it('shows the stored values', async () => {
    seed({
      agents: { defaults: { userTimezone: 'Asia/Tokyo', workspace: '/data/ws' } },
      gateway: { bind: 'custom', customBindHost: '0.0.0.0', auth: { mode: 'token', token: 'secret-token' } },
      tools: { exec: { security: 'deny', applyPatch: { enabled: true } }, loopDetection: { enabled: true } },
      meta: { manager: { preventSleep: { enabled: true }, fileLocks: { enabled: true, protectedPaths: ['/h/notes.md'] } } },
    });
    core.command('plugin:autostart|is_enabled', () => true);
    await renderPage();
    expect(select('时区').value).toBe('Asia/Tokyo');
    expect(screen.getByLabelText('工作空间目录 (Workspace)')).toHaveValue('/data/ws');
    expect(select('网页访问方式').value).toBe('0.0.0.0');
    expect(select('执行审批级别').value).toBe('deny');
    expect(tokenField()).toHaveValue('secret-token');
    expect(tokenField()).toHaveAttribute('type', 'password');
    expect(tokenField()).toHaveAttribute('placeholder', '留空会自动生成');
    for (const [name, on] of [
      ['开机自启动', true],
      ['防睡眠', true],
      ['文件写入 (Write Files)', true],
      ['网络访问 (Outbound Network)', false],
      ['防止死循环 (Loop Detection)', true],
      ['apply_patch 限制在 Workspace 内', true],
      ['保护关键记忆与引导文件', true],
    ] as const) {
      expect(toggle(name), name).toHaveAttribute('aria-checked', String(on));
    }
    expect(screen.getByText('已生效 8 条规则，其中内置 7 条，自定义 1 条。')).toBeInTheDocument();
    expect(await screen.findByText('真实锁定 1 / 2')).toBeInTheDocument();
    expect(screen.getByText('状态托管 2')).toBeInTheDocument();
    expect(screen.getByText('机制: 高权限 Helper')).toBeInTheDocument();
    expect(screen.getByText('仍有 1 个文件未真正锁住，建议点“刷新状态”确认，或重新执行一次开关操作。')).toBeInTheDocument();
    expect(screen.getByTitle('/h/.openclaw/workspace/SOUL.md')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '在文件管理器中打开' })).toBeInTheDocument();
    expect(screen.getByText(/现在你开启了局域网访问/)).toBeInTheDocument();
  });

  it('names the file manager only once the platform is known, before the configuration has been read', async () => {
    let answerInfo: () => void = () => {};
    core.command('get_system_info', () => new Promise((resolve) => (answerInfo = () => resolve({ os: 'linux', config_dir: '/h/.openclaw' }))));
    let answerConfig: () => void = () => {};
    core.command('get_config', () => new Promise((resolve) => (answerConfig = () => resolve({}))));
    render(<SettingsPage />);
    const button = await screen.findByRole('button', { name: '打开配置目录' });
    expect(button).toBeDisabled();
    expect(screen.queryByText(/访达/)).not.toBeInTheDocument();
    await act(async () => answerInfo());
    expect(await screen.findByRole('button', { name: '在文件管理器中打开' })).toBeEnabled();
    await act(async () => answerConfig());
  });

  it('shows the default workspace and a stored time zone outside the list', async () => {
    seed({ agents: { defaults: { userTimezone: 'Europe/Paris' } } });
    await renderPage();
    expect(select('时区').value).toBe('Europe/Paris');
    expect(screen.getByLabelText('工作空间目录 (Workspace)')).toHaveValue('/h/.openclaw/workspace');
    expect(screen.getByText('真实锁定 1 / 2')).toBeInTheDocument();
  });

  it('runs saves strictly one after another, each after its own read', async () => {
    await renderPage();
    holdSaves = true;
    order = [];
    fireEvent.change(select('时区'), { target: { value: 'UTC' } });
    fireEvent.click(toggle('防睡眠'));
    fireEvent.click(toggle('网络访问 (Outbound Network)'));
    await waitFor(() => expect(order).toEqual(['get_config', 'save_config']));
    expect(toggle('防睡眠')).toBeDisabled();
    await releaseNextSave();
    await waitFor(() => expect(order).toEqual(['get_config', 'save_config', 'get_config', 'save_config']));
    await releaseNextSave();
    await releaseNextSave();
    await waitFor(() => expect(order).toHaveLength(6));
    expect(stored.agents.defaults.userTimezone).toBe('UTC');
    expect(stored.meta.manager.preventSleep.enabled).toBe(true);
    expect(stored.tools.web.fetch.enabled).toBe(true);
    await waitFor(() => expect(toggle('防睡眠')).toBeEnabled());
  });

  it('keeps the generated token when the time zone changes right after it', async () => {
    seed({ gateway: { port: 1 } });
    await renderPage();
    holdSaves = true;
    fireEvent.click(screen.getByRole('button', { name: '生成新口令' }));
    fireEvent.change(select('时区'), { target: { value: 'UTC' } });
    await releaseNextSave();
    await releaseNextSave();
    await waitFor(() => expect(stored.agents?.defaults?.userTimezone).toBe('UTC'));
    const token = stored.gateway.auth.token;
    expect(token).toMatch(/^[0-9a-f]{48}$/);
    expect(stored.gateway.auth.mode).toBe('token');
    expect(tokenField()).toHaveValue(token);
    expect(tokenField()).toHaveAttribute('type', 'text');
  });

  it('generates a token when network access is chosen with an empty field, and shows it', async () => {
    await renderPage();
    fireEvent.change(select('网页访问方式'), { target: { value: '0.0.0.0' } });
    await waitFor(() => expect(stored.gateway?.bind).toBe('custom'));
    expect(stored.gateway.customBindHost).toBe('0.0.0.0');
    expect(stored.gateway.auth.token).toMatch(/^[0-9a-f]{48}$/);
    await waitFor(() => expect(tokenField()).toHaveValue(stored.gateway.auth.token));
  });

  it('saves the token field only when it is left with another value', async () => {
    await renderPage();
    fireEvent.change(tokenField(), { target: { value: ' typed ' } });
    expect(core.calls('save_config')).toHaveLength(0);
    fireEvent.blur(tokenField());
    await waitFor(() => expect(stored.gateway?.auth).toEqual({ mode: 'token', token: 'typed' }));
    const saves = core.calls('save_config').length;
    fireEvent.blur(tokenField());
    expect(core.calls('save_config')).toHaveLength(saves);
  });

  it('puts a group back and shows the banner when its save fails', async () => {
    await renderPage();
    core.command('save_config', () => {
      throw '写入失败';
    });
    fireEvent.change(select('时区'), { target: { value: 'UTC' } });
    expect(await screen.findByRole('alert')).toHaveTextContent('同步时区失败: 写入失败');
    expect(select('时区').value).toBe('Asia/Shanghai');
    expect(console.error).toHaveBeenCalledWith('同步时区失败:', '写入失败');
  });

  it('leaves the file-lock switch as it was when its save fails, and reloads the status', async () => {
    await renderPage();
    await waitFor(() => expect(core.calls('get_managed_file_lock_status')).toHaveLength(1));
    core.command('save_config', () => {
      throw '管理员授权已取消';
    });
    fireEvent.click(toggle('保护关键记忆与引导文件'));
    expect(await screen.findByRole('alert')).toHaveTextContent('同步统一文件锁开关失败: 管理员授权已取消');
    expect(toggle('保护关键记忆与引导文件')).toHaveAttribute('aria-checked', 'false');
    await waitFor(() => expect(core.calls('get_managed_file_lock_status')).toHaveLength(2));
    await waitFor(() => expect(toggle('保护关键记忆与引导文件')).toBeEnabled());
  });

  it('shows the file-lock state read as soon as the toggle\'s save answers, with no wait before it', async () => {
    const locked: ManagedFileLockStatus = {
      enabled: true,
      uses_privileged_helper: true,
      tracked_count: 1,
      enforced_count: 1,
      items: [{ path: '/h/.openclaw/workspace/AGENTS.md', exists: true, tracked: true, enforced: true, mechanism: 'privileged-helper', detail: '' }],
    };
    const unlocked: ManagedFileLockStatus = { ...locked, enabled: false, tracked_count: 0, enforced_count: 0, items: [] };
    core.command('get_managed_file_lock_status', () => {
      order.push('status');
      return stored.meta?.manager?.fileLocks?.enabled === true ? locked : unlocked;
    });
    await renderPage();
    expect(await screen.findByText('真实锁定 0 / 0')).toBeInTheDocument();
    holdSaves = true;
    fireEvent.click(toggle('保护关键记忆与引导文件'));
    await waitFor(() => expect(releases).toHaveLength(1));
    order = [];
    // Timers stand still from here: a fixed wait before the status read would never end.
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval'] });
    try {
      await act(async () => releases.shift()!());
      for (let round = 0; round < 20 && screen.queryByText('真实锁定 1 / 1') === null; round += 1) {
        await act(async () => {});
      }
      expect(screen.getByText('真实锁定 1 / 1')).toBeInTheDocument();
      expect(screen.getByText('状态托管 1')).toBeInTheDocument();
      expect(order).toEqual(['status']);
    } finally {
      vi.useRealTimers();
    }
    expect(toggle('保护关键记忆与引导文件')).toHaveAttribute('aria-checked', 'true');
  });

  it('keeps a new protected list when a save queued during it carries the old one', async () => {
    seed({ meta: { manager: { fileLocks: { enabled: true, protectedPaths: [] } } } });
    await renderPage();
    fireEvent.click(screen.getByRole('button', { name: '管理名单' }));
    const dialog = screen.getByRole('dialog', { name: '管理统一文件锁名单' });
    holdSaves = true;
    fireEvent.change(within(dialog).getByPlaceholderText('输入文件名或绝对路径'), { target: { value: ' C:\\notes\\a.md ' } });
    fireEvent.keyDown(within(dialog).getByPlaceholderText('输入文件名或绝对路径'), { key: 'Enter' });
    expect(within(dialog).getByRole('button', { name: '添加' })).toBeDisabled();
    fireEvent.change(select('时区'), { target: { value: 'UTC' } });
    await releaseNextSave();
    await releaseNextSave();
    await waitFor(() => expect(stored.agents?.defaults?.userTimezone).toBe('UTC'));
    expect(stored.meta.manager.fileLocks).toEqual({ enabled: true, protectedPaths: ['C:/notes/a.md'] });
    expect(within(dialog).getByText('C:/notes/a.md')).toBeInTheDocument();
    expect(within(dialog).getByPlaceholderText('输入文件名或绝对路径')).toHaveValue('');
  });

  it('manages the list: a built-in name is not added but saves, picked files join, a removed entry goes', async () => {
    seed({ meta: { manager: { fileLocks: { enabled: true, protectedPaths: ['/h/keep.md'] } } } });
    core.command('resolve_dialog_default_path', ({ rawPath }) => rawPath);
    core.command('plugin:dialog|open', () => ['/h/x.md', '/h/keep.md']);
    await renderPage();
    fireEvent.click(screen.getByRole('button', { name: '管理名单' }));
    const dialog = screen.getByRole('dialog', { name: '管理统一文件锁名单' });
    expect(within(dialog).getAllByText('不可删除')).toHaveLength(7);

    const saves = () => core.calls('save_config').length;
    fireEvent.change(within(dialog).getByPlaceholderText('输入文件名或绝对路径'), { target: { value: 'AGENTS.md' } });
    fireEvent.click(within(dialog).getByRole('button', { name: '添加' }));
    await waitFor(() => expect(saves()).toBe(1));
    expect(stored.meta.manager.fileLocks.protectedPaths).toEqual(['/h/keep.md']);

    await waitFor(() => expect(within(dialog).getByRole('button', { name: '选择文件' })).toBeEnabled());
    fireEvent.click(within(dialog).getByRole('button', { name: '选择文件' }));
    await waitFor(() => expect(stored.meta.manager.fileLocks.protectedPaths).toEqual(['/h/keep.md', '/h/x.md']));
    expect(core.calls('plugin:dialog|open').at(-1)).toEqual({ options: { directory: false, multiple: true, defaultPath: '/h/keep.md' } });

    await waitFor(() => expect(within(dialog).getByRole('button', { name: '移出名单 /h/keep.md' })).toBeEnabled());
    fireEvent.click(within(dialog).getByRole('button', { name: '移出名单 /h/keep.md' }));
    await waitFor(() => expect(stored.meta.manager.fileLocks.protectedPaths).toEqual(['/h/x.md']));
    fireEvent.click(within(dialog).getAllByRole('button', { name: '关闭' }).at(-1)!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('saves nothing before a load has succeeded', async () => {
    core.command('get_config', () => {
      throw 'openclaw.json 解析失败';
    });
    render(<SettingsPage />);
    expect(await screen.findByRole('alert')).toHaveTextContent('加载设置失败: openclaw.json 解析失败');
    for (const name of ['防睡眠', '文件写入 (Write Files)', '保护关键记忆与引导文件']) {
      expect(toggle(name), name).toBeDisabled();
    }
    expect(select('时区')).toBeDisabled();
    expect(select('网页访问方式')).toBeDisabled();
    expect(tokenField()).toBeDisabled();
    expect(screen.getByRole('button', { name: '生成新口令' })).toBeDisabled();
    expect(screen.getByRole('button', { name: '管理名单' })).toBeDisabled();
    fireEvent.change(select('时区'), { target: { value: 'UTC' } });
    fireEvent.click(toggle('防睡眠'));
    expect(core.calls('save_config')).toHaveLength(0);
    expect(console.error).toHaveBeenCalledWith('加载设置失败:', 'openclaw.json 解析失败');
  });

  it('queues the start-at-login switch behind a save and turns it back when it fails', async () => {
    await renderPage();
    holdSaves = true;
    const calls: string[] = [];
    core.command('plugin:autostart|enable', () => {
      calls.push('enable');
      throw '无法写入自启动项';
    });
    fireEvent.change(select('时区'), { target: { value: 'UTC' } });
    fireEvent.click(toggle('开机自启动'));
    expect(toggle('开机自启动')).toHaveAttribute('aria-checked', 'true');
    expect(toggle('开机自启动')).toBeDisabled();
    await waitFor(() => expect(releases).toHaveLength(1));
    expect(calls).toEqual([]);
    await releaseNextSave();
    expect(await screen.findByRole('alert')).toHaveTextContent('同步开机自启动失败: 无法写入自启动项');
    expect(toggle('开机自启动')).toHaveAttribute('aria-checked', 'false');
    expect(toggle('开机自启动')).toBeEnabled();
  });

  it('switches start at login off and on through the shell', async () => {
    core.command('plugin:autostart|is_enabled', () => true);
    core.command('plugin:autostart|disable', () => null);
    core.command('plugin:autostart|enable', () => null);
    await renderPage();
    await waitFor(() => expect(toggle('开机自启动')).toHaveAttribute('aria-checked', 'true'));
    fireEvent.click(toggle('开机自启动'));
    await waitFor(() => expect(core.calls('plugin:autostart|disable')).toHaveLength(1));
    await waitFor(() => expect(toggle('开机自启动')).toBeEnabled());
    fireEvent.click(toggle('开机自启动'));
    await waitFor(() => expect(core.calls('plugin:autostart|enable')).toHaveLength(1));
    expect(toggle('开机自启动')).toHaveAttribute('aria-checked', 'true');
    expect(core.calls('save_config')).toHaveLength(0);
  });

  it('flips the agents entry through the frame, or in local storage without one', async () => {
    const onChange = vi.fn();
    const { unmount } = render(<SettingsPage showAgentsNav onShowAgentsNavChange={onChange} />);
    fireEvent.click(toggle('显示代理入口'));
    expect(onChange).toHaveBeenCalledWith(false);
    expect(localStorage.getItem('VEXLAN_SHOW_AGENTS_NAV')).toBeNull();
    unmount();

    localStorage.setItem('VEXLAN_SHOW_AGENTS_NAV', 'true');
    render(<SettingsPage />);
    expect(toggle('显示代理入口')).toHaveAttribute('aria-checked', 'true');
    fireEvent.click(toggle('显示代理入口'));
    expect(localStorage.getItem('VEXLAN_SHOW_AGENTS_NAV')).toBe('false');
    expect(toggle('显示代理入口')).toHaveAttribute('aria-checked', 'false');
    await waitFor(() => expect(select('时区')).toBeEnabled());
    expect(core.calls('save_config')).toHaveLength(0);
  });

  it('picks the workspace folder, and reports a failed picker and a failed folder opening', async () => {
    core.command('resolve_dialog_default_path', ({ rawPath }) => rawPath);
    core.command('plugin:dialog|open', () => '/data\\picked');
    core.command('open_config_dir', () => {
      throw '打开目录失败，退出码: 3';
    });
    await renderPage();
    fireEvent.click(screen.getByRole('button', { name: '选择工作空间目录' }));
    await waitFor(() => expect(stored.agents?.defaults?.workspace).toBe('/data/picked'));
    expect(core.calls('plugin:dialog|open')[0]).toEqual({
      options: { directory: true, multiple: false, defaultPath: '/h/.openclaw/workspace' },
    });

    core.command('plugin:dialog|open', () => {
      throw 'no portal';
    });
    fireEvent.click(screen.getByRole('button', { name: '选择工作空间目录' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('选择工作空间目录失败: no portal');

    fireEvent.click(screen.getByRole('button', { name: '在文件管理器中打开' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('打开配置目录失败: 打开目录失败，退出码: 3'));
  });

  it('reports a failed token save with its own label', async () => {
    await renderPage();
    core.command('save_config', () => {
      throw 'disk full';
    });
    fireEvent.click(screen.getByRole('button', { name: '生成新口令' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('生成访问口令失败: disk full');
    expect(tokenField()).toHaveValue('');
    expect(console.error).toHaveBeenCalledWith('同步访问口令失败:', 'disk full');
  });
});
