import { useVirtualizer } from '@tanstack/react-virtual';
import { FolderOpen, RefreshCw, Trash2 } from 'lucide-react';
import { useRef } from 'react';

import { Button, Modal } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import type { StorageState } from '../hooks/useStorage';
import { formatBytes, formatExtension, formatMediaTime, selectedSize } from '../storageView';

const ROW_HEIGHT = 64;
// The panel's own max-w-lg comes later in the style sheet, so a wider panel needs a variant.
const WIDE_PANEL = 'sm:max-w-5xl';
const COLUMNS = 'grid grid-cols-[48px_minmax(0,1fr)_64px_80px_80px_148px] items-center gap-2';

/** "媒体文件清理": the media folder's files, chosen one by one and deleted together. */
export function MediaDialog({
  storage,
  onOpenDirectory,
}: {
  storage: StorageState;
  onOpenDirectory: (path: string) => void;
}) {
  const { media, mediaLoading, mediaError, deleting, selected } = storage;
  const files = media?.files ?? [];
  const selectedCount = files.filter((file) => selected.has(file.id)).length;
  const allSelected = files.length > 0 && selectedCount === files.length;
  const scrollRef = useRef<HTMLDivElement>(null);
  // Only the rows in view are drawn, so a folder of thousands of files opens at once.
  const virtualizer = useVirtualizer({
    count: files.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    getItemKey: (index) => files[index]?.id ?? index,
    overscan: 8,
  });

  return (
    <Modal
      isOpen={storage.mediaOpen}
      onClose={storage.closeMedia}
      title="媒体文件清理"
      hideCloseButton={deleting}
      panelClassName={WIDE_PANEL}
      footer={
        <>
          <Button variant="secondary" disabled={deleting} onClick={storage.closeMedia}>
            关闭
          </Button>
          <Button variant="secondary" disabled={mediaLoading} onClick={() => void storage.reloadMedia()}>
            <RefreshCw className={cn('h-4 w-4', mediaLoading && 'animate-spin')} aria-hidden="true" />
            刷新列表
          </Button>
          <Button variant="danger" disabled={selectedCount === 0 || deleting} onClick={() => void storage.deleteSelected()}>
            <Trash2 className="h-4 w-4" aria-hidden="true" />
            {`删除选中 (${selectedCount})`}
          </Button>
        </>
      }
    >
      <div className="space-y-1 text-sm text-text-primary">
        <p className="break-all">
          目录：<span className="font-mono">{media?.rootPath ?? '正在读取...'}</span>
        </p>
        <p>{`共 ${media?.fileCount ?? 0} 个文件，占用 ${formatBytes(media?.totalSizeBytes ?? 0)}。`}</p>
        <p>{`已选择 ${selectedCount} 个文件，占用 ${formatBytes(selectedSize(files, selected))}。`}</p>
      </div>
      {mediaError !== null && (
        <p role="alert" className="rounded-lg bg-red-50 px-3 py-2 text-sm text-red-700 dark:bg-red-500/10 dark:text-red-400">
          {mediaError}
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <Button variant="secondary" disabled={files.length === 0 || deleting} onClick={storage.toggleAll}>
          {allSelected ? '取消全选' : '全选全部'}
        </Button>
        <Button variant="secondary" disabled={!media} onClick={() => media && onOpenDirectory(media.rootPath)}>
          <FolderOpen className="h-4 w-4" aria-hidden="true" />
          打开媒体目录
        </Button>
      </div>
      {mediaLoading && media === null ? (
        <p className="text-sm text-text-secondary">正在扫描媒体文件...</p>
      ) : files.length === 0 ? (
        <p className="text-sm text-text-secondary">当前 media 目录没有可展示的文件。</p>
      ) : (
        <div role="table" aria-label="媒体文件" aria-rowcount={files.length + 1} className="rounded-lg border border-border-secondary text-sm">
          <div role="rowgroup" className="border-b border-border-secondary bg-card-hover px-3 py-2 text-xs font-semibold text-text-secondary">
            <div role="row" className={COLUMNS}>
              {['选中', '文件', '类型', '扩展名', '大小', '更新时间'].map((name) => (
                <span key={name} role="columnheader">
                  {name}
                </span>
              ))}
            </div>
          </div>
          <div ref={scrollRef} data-testid="media-scroll" className="max-h-[360px] overflow-y-auto">
            <div role="rowgroup" className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
              {virtualizer.getVirtualItems().map((row) => {
                const file = files[row.index];
                if (!file) return null;
                return (
                  <div
                    key={row.key}
                    role="row"
                    aria-rowindex={row.index + 2}
                    className={cn(COLUMNS, 'absolute left-0 top-0 w-full border-b border-border-secondary px-3 text-text-primary')}
                    style={{ height: ROW_HEIGHT, transform: `translateY(${row.start}px)` }}
                  >
                    <span role="cell">
                      <input
                        type="checkbox"
                        aria-label={`选择 ${file.relativePath}`}
                        checked={selected.has(file.id)}
                        disabled={deleting}
                        onChange={() => storage.toggle(file.id)}
                      />
                    </span>
                    <span role="cell" className="min-w-0">
                      <span className="block truncate font-medium" title={file.name}>
                        {file.name}
                      </span>
                      <span className="block truncate font-mono text-xs text-text-secondary" title={file.relativePath}>
                        {file.relativePath}
                      </span>
                      <span className="block truncate text-xs text-text-secondary">{`目录：${file.directory}`}</span>
                    </span>
                    <span role="cell">{file.category}</span>
                    <span role="cell" className="font-mono text-xs">
                      {formatExtension(file.extension)}
                    </span>
                    <span role="cell">{formatBytes(file.sizeBytes)}</span>
                    <span role="cell" className="text-xs">
                      {formatMediaTime(file.modifiedMs)}
                    </span>
                  </div>
                );
              })}
            </div>
          </div>
        </div>
      )}
    </Modal>
  );
}
