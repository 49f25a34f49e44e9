import { describe, expect, it } from 'vitest';

import type { StorageCleanupItem, StorageMediaFile } from '../../../types/storage';
import {
  clearAllConfirmText,
  clearableItems,
  clearedText,
  clearOneConfirmText,
  deleteMediaConfirmText,
  deletedText,
  formatBytes,
  formatEntryCount,
  formatExtension,
  formatLastUpdate,
  formatMediaTime,
  keepListed,
  selectedSize,
  shownOnlyItems,
} from '../storageView';

const DAY = 86_400_000;

function item(id: string, sizeBytes: number, canClear: boolean): StorageCleanupItem {
  return {
    id,
    title: id,
    description: '',
    path: `/p/${id}`,
    sizeBytes,
    entryCount: 1,
    canClear,
    recommended: false,
    recommendation: '',
    lastUpdatedMs: null,
  };
}

function file(id: string, sizeBytes: number): StorageMediaFile {
  return { id, name: id, relativePath: id, directory: '根目录', category: '其他', extension: '', sizeBytes, modifiedMs: null };
}

describe('storage texts', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [10 * 1024, '10 KB'],
    [12 * 1024 * 1024, '12 MB'],
    [1.25 * 1024 ** 3, '1.3 GB'],
    [3 * 1024 ** 5, '3072 TB'],
  ])('formats %s bytes as %s', (bytes, want) => {
    expect(formatBytes(bytes)).toBe(want);
  });

  it.each([
    [3, '3 项'],
    [0, '0 项'],
    [-2, '0 项'],
  ])('counts %s entries as %s', (count, want) => {
    expect(formatEntryCount(count)).toBe(want);
  });

  const now = 1_000 * DAY;
  it.each([
    ['no time', null, '最近更新时间未知'],
    ['an hour ago', now - 3_600_000, '最近 1 天内有更新'],
    ['in the future', now + 5 * DAY, '最近 1 天内有更新'],
    ['a day ago', now - DAY, '最近 1 天前更新'],
    ['8 days and a bit', now - 8 * DAY - 1000, '最近 8 天前更新'],
  ])('last update %s', (_name, ms, want) => {
    expect(formatLastUpdate(ms, now)).toBe(want);
  });

  it('shows media times and extensions', () => {
    expect(formatMediaTime(null)).toBe('时间未知');
    const when = new Date(2026, 0, 2, 15, 4, 5).getTime();
    expect(formatMediaTime(when)).toBe(new Date(when).toLocaleString('zh-CN', { hour12: false }));
    expect(formatMediaTime(when)).toContain('15:04:05');
    expect(formatExtension('jpg')).toBe('JPG');
    expect(formatExtension('')).toBe('无扩展名');
  });

  it('builds the confirmations and the replies', () => {
    expect(clearOneConfirmText({ ...item('package-cache', 5, true), title: '下载缓存' })).toBe(
      '确定要清理“下载缓存”吗？\n\n将处理路径：/p/package-cache\n\n这个操作不会删除配置、技能、工作空间和记忆数据。',
    );
    expect(clearAllConfirmText(2, 1536)).toBe(
      '确定要一键清理全部安全项吗？\n\n将清理 2 类内容，预计回收 1.5 KB。\n\n不会删除配置、技能、工作空间和记忆数据。',
    );
    expect(deleteMediaConfirmText(2, 12 * 1024 * 1024)).toBe('确定要删除选中的 2 个媒体文件吗？\n\n预计释放 12 MB。\n\n这个操作不可撤销。');
    expect(clearedText('已清理“下载缓存”', ['已清理下载缓存'])).toBe(
      '已清理“下载缓存”，建议回到仪表盘点一次“重启”让运行态更干净。 已清理下载缓存',
    );
    expect(clearedText('已完成一键清理', ['a', 'b'])).toBe('已完成一键清理，建议回到仪表盘点一次“重启”让运行态更干净。 a；b');
    expect(clearedText('x', [])).toBe('x，建议回到仪表盘点一次“重启”让运行态更干净。');
    expect(deletedText('已删除 2 个媒体文件')).toBe('已删除 2 个媒体文件。媒体文件不会参与一键清理，后续仍需手动选择。');
  });
});

describe('storage lists', () => {
  const items = [
    item('logs', 10, true),
    item('package-cache', 0, true),
    item('temp-files', 30, true),
    item('skills-overview', 5, false),
    item('media-overview', 50, false),
    item('workspace-overview', 0, false),
  ];

  it('lists clearable items with content, largest first', () => {
    expect(clearableItems(items).map((i) => i.id)).toEqual(['temp-files', 'logs']);
  });

  it('lists every shown-only item, largest first', () => {
    expect(shownOnlyItems(items).map((i) => i.id)).toEqual(['media-overview', 'skills-overview', 'workspace-overview']);
  });

  it('sums the selection and keeps only listed ids', () => {
    const files = [file('a', 1), file('b', 2), file('c', 4)];
    expect(selectedSize(files, new Set(['a', 'c', 'gone']))).toBe(5);
    expect(selectedSize(files, new Set())).toBe(0);
    expect([...keepListed(new Set(['a', 'gone']), files)]).toEqual(['a']);
  });
});
