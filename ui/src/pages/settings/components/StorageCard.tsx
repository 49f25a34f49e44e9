import { Eye, FolderOpen, HardDrive, RefreshCw, Sparkles, Trash2 } from 'lucide-react';

import { Button } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import type { StorageCleanupItem } from '../../../types/storage';
import { ALL_SAFE, type StorageState } from '../hooks/useStorage';
import {
  clearableItems,
  formatBytes,
  formatEntryCount,
  formatLastUpdate,
  shownOnlyItems,
} from '../storageView';
import { darkField, SettingsCard, WithCode } from './SettingsCard';

const smallButton = cn('px-3 py-1.5 text-xs', darkField);

function StorageItem({
  item,
  storage,
  clearable,
  onOpenDirectory,
}: {
  item: StorageCleanupItem;
  storage: StorageState;
  clearable: boolean;
  onOpenDirectory: (path: string) => void;
}) {
  const busy = storage.clearing !== null;
  return (
    <li
      aria-label={item.title}
      data-storage-item={item.id}
      className="space-y-2 rounded-xl border border-border-secondary px-4 py-3"
    >
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-medium text-text-primary">{item.title}</span>
        <span className="text-sm font-semibold text-text-primary">{formatBytes(item.sizeBytes)}</span>
        <span className="text-xs text-text-secondary">{formatEntryCount(item.entryCount)}</span>
        {clearable && item.recommended && (
          <span className="rounded-full bg-amber-100 px-2 py-0.5 text-xs font-medium text-amber-800 dark:bg-amber-500/15 dark:text-amber-300">建议清理</span>
        )}
      </div>
      <p className="text-xs leading-relaxed text-text-secondary">
        <WithCode text={item.description} />
      </p>
      <p className={cn('text-xs', item.recommended ? 'font-medium text-amber-600 dark:text-amber-300' : 'text-text-secondary')}>
        {`${item.recommendation}，${formatLastUpdate(item.lastUpdatedMs)}`}
      </p>
      <p className="break-all font-mono text-xs text-text-secondary">{item.path}</p>
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" className={smallButton} onClick={() => onOpenDirectory(item.path)}>
          <FolderOpen className="h-3.5 w-3.5" aria-hidden="true" />
          打开目录
        </Button>
        {clearable && (
          <Button variant="danger" className="px-3 py-1.5 text-xs" disabled={busy} onClick={() => void storage.clearOne(item)}>
            <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
            {storage.clearing === item.id ? '清理中...' : '立即清理'}
          </Button>
        )}
        {item.id === 'media-overview' && (
          <Button variant="secondary" className={smallButton} onClick={storage.openMedia}>
            <Eye className="h-3.5 w-3.5" aria-hidden="true" />
            查看文件
          </Button>
        )}
      </div>
    </li>
  );
}

/** "存储清理": what the state folder holds, what can be cleared, and the way to the media files. */
export function StorageCard({
  storage,
  onOpenDirectory,
}: {
  storage: StorageState;
  onOpenDirectory: (path: string) => void;
}) {
  const { overview, loading, loadError, clearing, feedback } = storage;
  const clearable = overview ? clearableItems(overview.items) : [];
  const shown = overview ? shownOnlyItems(overview.items) : [];
  return (
    <SettingsCard title="存储清理" icon={<HardDrive className="h-5 w-5 text-accent" aria-hidden="true" />}>
      <div className="flex flex-wrap items-center justify-between gap-3">
        <p className="text-sm text-text-secondary">列出日志、下载缓存和临时文件，觉得卡顿时可以手动清理。</p>
        <div className="flex gap-2">
          <Button
            variant="danger"
            className="px-3 py-1.5 text-xs"
            disabled={clearable.length === 0 || clearing !== null}
            onClick={() => void storage.clearAll()}
          >
            <Sparkles className="h-3.5 w-3.5" aria-hidden="true" />
            {clearing === ALL_SAFE ? '清理中...' : '一键清理安全项'}
          </Button>
          <Button variant="secondary" className={smallButton} disabled={loading} onClick={() => void storage.reload()}>
            <RefreshCw className={cn('h-3.5 w-3.5', loading && 'animate-spin')} aria-hidden="true" />
            刷新
          </Button>
        </div>
      </div>
      <p className="text-sm text-text-primary">
        预计可回收空间：
        <span className="font-semibold">{formatBytes(overview?.totalReclaimableBytes ?? 0)}</span>
      </p>
      {loadError !== null && (
        <p role="alert" className="rounded-lg bg-red-50 px-3 py-2 text-sm text-red-700 dark:bg-red-500/10 dark:text-red-400">
          {`读取存储信息失败：${loadError}`}
        </p>
      )}
      {feedback !== null && (
        <p
          role="status"
          data-feedback={feedback.kind}
          className={cn(
            'rounded-lg px-3 py-2 text-sm',
            feedback.kind === 'success' ? 'bg-green-50 text-green-700 dark:bg-green-500/10 dark:text-green-400' : 'bg-red-50 text-red-700 dark:bg-red-500/10 dark:text-red-400',
          )}
        >
          {feedback.text}
        </p>
      )}
      {loading && overview === null && <p className="text-sm text-text-secondary">正在扫描可清理内容...</p>}
      {overview !== null && (
        <>
          <section aria-label="可清理项" className="space-y-2">
            <h3 className="text-sm font-semibold text-text-primary">可清理项</h3>
            <p className="text-xs text-text-secondary">按占用大小排序，超过 7 天未更新会优先提示建议清理。</p>
            {clearable.length === 0 ? (
              <p className="text-sm text-text-secondary">当前没有可清理项。</p>
            ) : (
              <ul className="space-y-2">
                {clearable.map((item) => (
                  <StorageItem key={item.id} item={item} storage={storage} clearable onOpenDirectory={onOpenDirectory} />
                ))}
              </ul>
            )}
          </section>
          <section aria-label="占用概览" className="space-y-2">
            <h3 className="text-sm font-semibold text-text-primary">占用概览</h3>
            <p className="text-xs text-text-secondary">这些目录不会被一键清理，媒体文件支持进入明细后手动删除。</p>
            <ul className="space-y-2">
              {shown.map((item) => (
                <StorageItem key={item.id} item={item} storage={storage} clearable={false} onOpenDirectory={onOpenDirectory} />
              ))}
            </ul>
          </section>
        </>
      )}
    </SettingsCard>
  );
}
