import { act, configure, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import type { StorageCleanupItem, StorageCleanupOverview, StorageMediaFile, StorageMediaOverview } from '../../../types/storage';
import { SettingsPage } from '../SettingsPage';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal, (invoke) => ({
    openDialog: (options: unknown) => invoke('plugin:dialog|open', { options }),
    isAutostartEnabled: () => invoke('plugin:autostart|is_enabled'),
    enableAutostart: () => invoke('plugin:autostart|enable'),
    disableAutostart: () => invoke('plugin:autostart|disable'),
  })),
);

configure({ asyncUtilTimeout: 5000 });

// jsdom lays nothing out: give the media table's scroll area a height so its rows are drawn.
beforeAll(() => {
  const height = (el: HTMLElement) => (el.dataset?.testid === 'media-scroll' ? 2000 : 0);
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get() { return height(this as HTMLElement); } });
  Object.defineProperty(HTMLElement.prototype, 'offsetHeight', { configurable: true, get() { return height(this as HTMLElement); } });
});

const DAY = 86_400_000;

function item(id: string, title: string, sizeBytes: number, canClear: boolean, extra: Partial<StorageCleanupItem> = {}): StorageCleanupItem {
  return {
    id,
    title,
    description: `${title}的说明`,
    path: `/h/.openclaw/${id}`,
    sizeBytes,
    entryCount: 3,
    canClear,
    recommended: false,
    recommendation: canClear ? '最近 2 天内仍有更新，可按需清理' : '仅展示占用，不在这里直接清理',
    lastUpdatedMs: Date.now() - 2 * DAY - 1000,
    ...extra,
  };
}

function mediaFile(relativePath: string, sizeBytes: number): StorageMediaFile {
  const name = relativePath.split('/').pop()!;
  const dot = name.lastIndexOf('.');
  return {
    id: relativePath,
    name,
    relativePath,
    directory: relativePath.includes('/') ? relativePath.slice(0, relativePath.lastIndexOf('/')) : '根目录',
    category: '图片',
    extension: dot > 0 ? name.slice(dot + 1) : '',
    sizeBytes,
    modifiedMs: null,
  };
}

let core: FakeCore;
let overview: StorageCleanupOverview;
let media: StorageMediaOverview;
let confirmSpy: ReturnType<typeof vi.spyOn>;

function mediaOf(files: StorageMediaFile[]): StorageMediaOverview {
  return { rootPath: '/h/.openclaw/media', totalSizeBytes: files.reduce((s, f) => s + f.sizeBytes, 0), fileCount: files.length, files };
}

beforeEach(() => {
  core = installFakeCore();
  for (const method of ['error', 'warn', 'log'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  confirmSpy = vi.spyOn(window, 'confirm').mockReturnValue(true);
  core.command('plugin:autostart|is_enabled', () => false);
  core.command('get_system_info', () => ({ os: 'linux', config_dir: '/h/.openclaw' }));
  core.command('get_config', () => ({}));
  core.command('get_managed_file_lock_status', () => ({ enabled: false, uses_privileged_helper: false, tracked_count: 0, enforced_count: 0, items: [] }));
  overview = {
    configDir: '/h/.openclaw',
    tempDir: '/h/.cache/vexlan/scratch',
    totalReclaimableBytes: 1536 + 12 * 1024 * 1024,
    items: [
      item('logs', '运行日志', 1536, true, { recommended: true, recommendation: '最近 8 天未更新，建议优先清理', lastUpdatedMs: Date.now() - 8 * DAY - 1000 }),
      item('package-cache', '下载缓存', 12 * 1024 * 1024, true),
      item('temp-files', '临时安装目录', 0, true, { recommendation: '当前没有可清理内容', lastUpdatedMs: null }),
      item('skills-overview', 'Skills 占用', 10, false),
      item('media-overview', '媒体文件', 300, false),
    ],
  };
  media = mediaOf([mediaFile('a.png', 100), mediaFile('chat/b.png', 200)]);
  core.command('get_storage_cleanup_overview', () => structuredClone(overview));
  core.command('get_storage_media_overview', () => structuredClone(media));
  core.command('open_directory', ({ path }) => path);
});

const section = () => screen.getByRole('region', { name: '存储清理' });
const clearableList = () => within(section()).getByRole('region', { name: '可清理项' });
const card = (title: string) => within(section()).getByRole('listitem', { name: title });

async function renderPage() {
  render(<SettingsPage />);
  await waitFor(() => expect(within(section()).getByRole('region', { name: '占用概览' })).toBeInTheDocument());
}

describe('storage section', () => {
  it('lists clearable items by size and the shown-only items apart', async () => {
    await renderPage();
    expect(within(section()).getByText('预计可回收空间：')).toHaveTextContent('预计可回收空间：12 MB');
    const clearable = within(clearableList()).getAllByRole('listitem').map((li) => li.getAttribute('aria-label'));
    expect(clearable).toEqual(['下载缓存', '运行日志']);
    const shown = within(within(section()).getByRole('region', { name: '占用概览' }))
      .getAllByRole('listitem')
      .map((li) => li.getAttribute('aria-label'));
    expect(shown).toEqual(['媒体文件', 'Skills 占用']);
    const logs = card('运行日志');
    expect(within(logs).getByText('1.5 KB')).toBeInTheDocument();
    expect(within(logs).getByText('3 项')).toBeInTheDocument();
    expect(within(logs).getByText('建议清理')).toBeInTheDocument();
    expect(within(logs).getByText('最近 8 天未更新，建议优先清理，最近 8 天前更新')).toBeInTheDocument();
    expect(within(card('下载缓存')).queryByText('建议清理')).toBeNull();
    expect(within(card('媒体文件')).queryByRole('button', { name: '立即清理' })).toBeNull();
    expect(within(card('媒体文件')).getByRole('button', { name: '查看文件' })).toBeInTheDocument();
    expect(within(card('Skills 占用')).queryByRole('button', { name: '查看文件' })).toBeNull();

    fireEvent.click(within(card('下载缓存')).getByRole('button', { name: '打开目录' }));
    await waitFor(() => expect(core.calls('open_directory')).toEqual([{ path: '/h/.openclaw/package-cache' }]));
  });

  it('shows an empty clearable list and a disabled one-click clearing', async () => {
    overview.items = overview.items.map((i) => ({ ...i, sizeBytes: i.canClear ? 0 : i.sizeBytes }));
    overview.totalReclaimableBytes = 0;
    await renderPage();
    expect(within(clearableList()).getByText('当前没有可清理项。')).toBeInTheDocument();
    expect(within(section()).getByRole('button', { name: '一键清理安全项' })).toBeDisabled();
  });

  it('keeps the old overview and shows a failed reload', async () => {
    await renderPage();
    core.command('get_storage_cleanup_overview', () => {
      throw '读取失败';
    });
    fireEvent.click(within(section()).getByRole('button', { name: '刷新' }));
    expect(await within(section()).findByText('读取存储信息失败：读取失败')).toBeInTheDocument();
    expect(card('下载缓存')).toBeInTheDocument();
  });

  it('disables every clearing while one runs and reports the replies', async () => {
    let release!: () => void;
    core.command('clear_storage_cleanup_target', async ({ target }) => {
      await new Promise<void>((resolve) => (release = resolve));
      return target === 'package-cache' ? '已清理下载缓存' : '已清空运行日志';
    });
    await renderPage();
    fireEvent.click(within(card('下载缓存')).getByRole('button', { name: '立即清理' }));
    expect(confirmSpy).toHaveBeenCalledWith(
      '确定要清理“下载缓存”吗？\n\n将处理路径：/h/.openclaw/package-cache\n\n这个操作不会删除配置、技能、工作空间和记忆数据。',
    );
    expect(await within(card('下载缓存')).findByRole('button', { name: '清理中...' })).toBeDisabled();
    expect(within(card('运行日志')).getByRole('button', { name: '立即清理' })).toBeDisabled();
    expect(within(section()).getByRole('button', { name: '一键清理安全项' })).toBeDisabled();
    const loads = core.calls('get_storage_cleanup_overview').length;
    await act(async () => release());
    expect(await within(section()).findByRole('status')).toHaveTextContent(
      '已清理“下载缓存”，建议回到仪表盘点一次“重启”让运行态更干净。 已清理下载缓存',
    );
    expect(core.calls('get_storage_cleanup_overview').length).toBe(loads + 1);
    expect(within(card('下载缓存')).getByRole('button', { name: '立即清理' })).toBeEnabled();
  });

  it('clears all safe items one after another and stops at a failure', async () => {
    core.command('clear_storage_cleanup_target', ({ target }) => {
      if (target === 'logs') throw '清空日志失败 (/h/x): 权限不够';
      return '已清理下载缓存';
    });
    await renderPage();
    fireEvent.click(within(section()).getByRole('button', { name: '一键清理安全项' }));
    expect(confirmSpy).toHaveBeenCalledWith(
      '确定要一键清理全部安全项吗？\n\n将清理 2 类内容，预计回收 12 MB。\n\n不会删除配置、技能、工作空间和记忆数据。',
    );
    const status = await within(section()).findByRole('status');
    expect(status).toHaveTextContent('清理失败: 清空日志失败 (/h/x): 权限不够');
    expect(status).toHaveAttribute('data-feedback', 'error');
    expect(core.calls('clear_storage_cleanup_target')).toEqual([{ target: 'package-cache' }, { target: 'logs' }]);
    expect(within(section()).getByRole('button', { name: '一键清理安全项' })).toBeEnabled();
  });

  it('clears nothing when the confirmation is declined', async () => {
    confirmSpy.mockReturnValue(false);
    core.command('clear_storage_cleanup_target', () => 'x');
    await renderPage();
    fireEvent.click(within(card('运行日志')).getByRole('button', { name: '立即清理' }));
    fireEvent.click(within(section()).getByRole('button', { name: '一键清理安全项' }));
    expect(core.calls('clear_storage_cleanup_target')).toEqual([]);
  });
});

describe('media dialog', () => {
  async function openDialog() {
    await renderPage();
    fireEvent.click(within(card('媒体文件')).getByRole('button', { name: '查看文件' }));
    const dialog = await screen.findByRole('dialog', { name: '媒体文件清理' });
    await waitFor(() => expect(within(dialog).getByText('共 2 个文件，占用 300 B。')).toBeInTheDocument());
    return dialog;
  }
  const check = (dialog: HTMLElement, path: string) => within(dialog).getByRole('checkbox', { name: `选择 ${path}` });

  it('lists the files and stays open on Escape and a click outside', async () => {
    const dialog = await openDialog();
    expect(within(dialog).getByText('/h/.openclaw/media')).toBeInTheDocument();
    const rows = within(dialog).getAllByRole('row');
    expect(within(rows[0]!).getAllByRole('columnheader').map((h) => h.textContent)).toEqual([
      '选中',
      '文件',
      '类型',
      '扩展名',
      '大小',
      '更新时间',
    ]);
    expect(within(rows[2]!).getByText('目录：chat')).toBeInTheDocument();
    expect(within(rows[2]!).getByText('PNG')).toBeInTheDocument();
    expect(within(rows[2]!).getByText('时间未知')).toBeInTheDocument();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(dialog.parentElement!);
    expect(screen.getByRole('dialog', { name: '媒体文件清理' })).toBeInTheDocument();
    const [corner, footer] = within(dialog).getAllByRole('button', { name: '关闭' });
    expect(corner).toHaveAttribute('aria-label', '关闭');
    fireEvent.click(footer!);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('selects all, unselects all, and keeps only listed files after a reload', async () => {
    const dialog = await openDialog();
    expect(within(dialog).getByRole('button', { name: '删除选中 (0)' })).toBeDisabled();
    fireEvent.click(within(dialog).getByRole('button', { name: '全选全部' }));
    expect(within(dialog).getByText('已选择 2 个文件，占用 300 B。')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: '取消全选' }));
    expect(within(dialog).getByText('已选择 0 个文件，占用 0 B。')).toBeInTheDocument();
    fireEvent.click(check(dialog, 'a.png'));
    fireEvent.click(check(dialog, 'chat/b.png'));
    media = mediaOf([mediaFile('chat/b.png', 200), mediaFile('new.png', 5)]);
    fireEvent.click(within(dialog).getByRole('button', { name: '刷新列表' }));
    await waitFor(() => expect(within(dialog).getByText('已选择 1 个文件，占用 200 B。')).toBeInTheDocument());
    expect(check(dialog, 'chat/b.png')).toBeChecked();
    expect(check(dialog, 'new.png')).not.toBeChecked();
    expect(within(dialog).getByRole('button', { name: '全选全部' })).toBeInTheDocument();
  });

  it('deletes the selected files, reloads both lists and reports on the page', async () => {
    let release!: () => void;
    core.command('delete_storage_media_files', async ({ relativePaths }) => {
      await new Promise<void>((resolve) => (release = resolve));
      media = mediaOf([]);
      return `已删除 ${(relativePaths as string[]).length} 个媒体文件`;
    });
    const dialog = await openDialog();
    fireEvent.click(check(dialog, 'a.png'));
    fireEvent.click(check(dialog, 'chat/b.png'));
    fireEvent.click(within(dialog).getByRole('button', { name: '删除选中 (2)' }));
    expect(confirmSpy).toHaveBeenCalledWith('确定要删除选中的 2 个媒体文件吗？\n\n预计释放 300 B。\n\n这个操作不可撤销。');
    // While it runs, only the footer's close button is left, and it takes no clicks.
    await waitFor(() => expect(within(dialog).getByRole('button', { name: '关闭' })).toBeDisabled());
    expect(dialog.querySelector('button[aria-label="关闭"]')).toBeNull();
    const loads = core.calls('get_storage_cleanup_overview').length;
    await act(async () => release());
    expect(core.calls('delete_storage_media_files')).toEqual([{ relativePaths: ['a.png', 'chat/b.png'] }]);
    expect(await within(section()).findByRole('status')).toHaveTextContent(
      '已删除 2 个媒体文件。媒体文件不会参与一键清理，后续仍需手动选择。',
    );
    expect(core.calls('get_storage_cleanup_overview').length).toBe(loads + 1);
    expect(within(dialog).getByText('当前 media 目录没有可展示的文件。')).toBeInTheDocument();
    expect(within(dialog).getByText('已选择 0 个文件，占用 0 B。')).toBeInTheDocument();
  });

  it('keeps the list and the selection after a failed deletion', async () => {
    core.command('delete_storage_media_files', () => {
      throw '媒体文件路径非法: link/x';
    });
    const dialog = await openDialog();
    fireEvent.click(check(dialog, 'a.png'));
    fireEvent.click(within(dialog).getByRole('button', { name: '删除选中 (1)' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('删除失败: 媒体文件路径非法: link/x');
    expect(check(dialog, 'a.png')).toBeChecked();
    expect(core.calls('get_storage_media_overview').length).toBe(1);
    expect(within(section()).queryByRole('status')).toBeNull();
  });
});
