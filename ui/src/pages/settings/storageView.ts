// Texts and lists of the storage section, apart from React.
import type { StorageCleanupItem, StorageMediaFile } from '../../types/storage';

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];
const DAY_MS = 86_400_000;

/** 1536 → "1.5 KB", 12 MiB → "12 MB"; zero, negative and non-finite values → "0 B". */
export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return '0 B';
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = value >= 10 || unit === 0 ? 0 : 1;
  return `${value.toFixed(digits)} ${UNITS[unit]}`;
}

export function formatEntryCount(count: number): string {
  return `${Math.max(0, Number.isFinite(count) ? count : 0)} 项`;
}

export function formatLastUpdate(lastUpdatedMs: number | null, nowMs: number = Date.now()): string {
  if (lastUpdatedMs === null || !Number.isFinite(lastUpdatedMs)) return '最近更新时间未知';
  const days = Math.max(0, Math.floor((nowMs - lastUpdatedMs) / DAY_MS));
  return days === 0 ? '最近 1 天内有更新' : `最近 ${days} 天前更新`;
}

export function formatMediaTime(modifiedMs: number | null): string {
  if (modifiedMs === null || !Number.isFinite(modifiedMs)) return '时间未知';
  return new Date(modifiedMs).toLocaleString('zh-CN', { hour12: false });
}

export function formatExtension(extension: string): string {
  return extension === '' ? '无扩展名' : extension.toUpperCase();
}

const bySizeDescending = (a: StorageCleanupItem, b: StorageCleanupItem) => b.sizeBytes - a.sizeBytes;

/** The items a clearing can reclaim something from, largest first. */
export function clearableItems(items: readonly StorageCleanupItem[]): StorageCleanupItem[] {
  return items.filter((item) => item.canClear && item.sizeBytes > 0).sort(bySizeDescending);
}

/** The items only shown, largest first. */
export function shownOnlyItems(items: readonly StorageCleanupItem[]): StorageCleanupItem[] {
  return items.filter((item) => !item.canClear).sort(bySizeDescending);
}

export function selectedSize(files: readonly StorageMediaFile[], selected: ReadonlySet<string>): number {
  return files.reduce((sum, file) => (selected.has(file.id) ? sum + file.sizeBytes : sum), 0);
}

/** The selection without the ids no longer listed. */
export function keepListed(selected: ReadonlySet<string>, files: readonly StorageMediaFile[]): Set<string> {
  const listed = new Set(files.map((file) => file.id));
  return new Set([...selected].filter((id) => listed.has(id)));
}

export function clearOneConfirmText(item: StorageCleanupItem): string {
  return [
    `确定要清理“${item.title}”吗？`,
    `将处理路径：${item.path}`,
    '这个操作不会删除配置、技能、工作空间和记忆数据。',
  ].join('\n\n');
}

export function clearAllConfirmText(count: number, totalReclaimableBytes: number): string {
  return [
    '确定要一键清理全部安全项吗？',
    `将清理 ${count} 类内容，预计回收 ${formatBytes(totalReclaimableBytes)}。`,
    '不会删除配置、技能、工作空间和记忆数据。',
  ].join('\n\n');
}

export function deleteMediaConfirmText(count: number, bytes: number): string {
  return [`确定要删除选中的 ${count} 个媒体文件吗？`, `预计释放 ${formatBytes(bytes)}。`, '这个操作不可撤销。'].join(
    '\n\n',
  );
}

export function clearedText(label: string, replies: readonly string[]): string {
  const tail = replies.length > 0 ? ` ${replies.join('；')}` : '';
  return `${label}，建议回到仪表盘点一次“重启”让运行态更干净。${tail}`;
}

export function deletedText(reply: string): string {
  return `${reply}。媒体文件不会参与一键清理，后续仍需手动选择。`;
}
