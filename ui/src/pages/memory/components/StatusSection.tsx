import { CircleAlert, LoaderCircle, Play, Wrench } from 'lucide-react';

import { Button } from '../../../components/ui';
import type { NavigateToPage } from '../../../types/pages';
import type { MemoryActionsState } from '../hooks/useMemoryActions';
import type { MemoryStatusState } from '../hooks/useMemoryStatus';
import {
  GATEWAY_UNREACHABLE,
  needsPluginRepair,
  readinessWarning,
  statusSummary,
  statusTiles,
} from '../memoryView';
import { Panel, RefreshButton, Tile } from './Panel';

const spinner = <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />;

/** The status area: notices, the status error with its remedies, the tiles and the index rebuild. */
export function StatusSection({
  status,
  actions,
  actionsEnabled,
  onNavigate,
  onOpenConfigDir,
}: {
  status: MemoryStatusState;
  actions: MemoryActionsState;
  actionsEnabled: boolean;
  onNavigate: NavigateToPage;
  onOpenConfigDir: () => void;
}) {
  const { statusError } = status;
  const summary = statusSummary(status.status);
  const tiles = statusTiles(status.status, summary);
  const warning = readinessWarning(summary);
  const gatewayDown = statusError?.includes(GATEWAY_UNREACHABLE) === true;

  let tileArea;
  if (status.loading) {
    tileArea = (
      <div className="grid grid-cols-2 gap-3 md:grid-cols-4" aria-busy="true">
        {[0, 1, 2, 3].map((index) => (
          <div key={index} className="h-16 animate-pulse rounded-xl bg-elevated" />
        ))}
      </div>
    );
  } else if (tiles.length > 0) {
    tileArea = (
      <div className="grid grid-cols-2 gap-3 md:grid-cols-3">
        {tiles.map((tile) => (
          <Tile key={tile.label} label={tile.label} value={tile.value} />
        ))}
      </div>
    );
  } else if (statusError === null) {
    tileArea = <p className="text-sm text-text-secondary">暂未读取到 Memory 状态，可点击右下角“刷新状态”重新获取。</p>;
  }

  return (
    <Panel label="Memory 状态">
      {actions.notice && (
        <p role="status" className="rounded-lg bg-green-500/10 px-3 py-2 text-sm text-green-700 dark:text-green-400">
          {actions.notice}
        </p>
      )}
      {status.searchEnabled === false && statusError === null && (
        <div role="note" className="rounded-lg border border-amber-500/30 bg-amber-500/10 px-4 py-3">
          <p className="text-sm font-semibold text-amber-700 dark:text-amber-300">Memory Search 当前已关闭</p>
          <p className="mt-1 text-xs text-text-secondary">
            索引重建、记忆搜索、提升候选等依赖 Memory Search 的功能已经临时禁用。先打开页头里的开关，再继续操作。
          </p>
        </div>
      )}
      {statusError !== null && (
        <div
          role="alert"
          aria-label="当前无法读取 Memory 状态"
          className="space-y-3 rounded-lg border border-red-500/30 bg-red-500/10 px-4 py-3"
        >
          <p className="flex items-center gap-2 text-sm font-semibold text-red-600 dark:text-red-400">
            <CircleAlert className="h-4 w-4" aria-hidden="true" />
            当前无法读取 Memory 状态
          </p>
          <p className="whitespace-pre-wrap text-sm text-red-600 dark:text-red-400">{statusError}</p>
          <div className="flex flex-wrap gap-2">
            {needsPluginRepair(statusError) && (
              <Button onClick={() => void actions.repair()} disabled={actions.repairing}>
                {actions.repairing ? spinner : <Wrench className="h-4 w-4" aria-hidden="true" />}
                快速启用 Memory CLI
              </Button>
            )}
            {gatewayDown && (
              <>
                <Button onClick={() => void actions.startService()} disabled={actions.starting}>
                  {actions.starting ? spinner : <Play className="h-4 w-4" aria-hidden="true" />}
                  启动服务
                </Button>
                <Button variant="secondary" onClick={() => void onNavigate('dashboard')}>
                  前往仪表盘
                </Button>
                <Button variant="secondary" onClick={() => void onNavigate('settings')}>
                  检查网页访问设置
                </Button>
              </>
            )}
          </div>
        </div>
      )}
      {tileArea}
      {warning && (
        <div role="note" aria-label={warning.title} className="space-y-2 rounded-lg border border-amber-500/30 bg-amber-500/10 px-4 py-3">
          <p className="text-sm font-semibold text-amber-700 dark:text-amber-300">{warning.title}</p>
          {warning.lines.map((line) => (
            <p key={line} className="text-xs text-text-secondary">
              {line}
            </p>
          ))}
          <div className="flex flex-wrap gap-2">
            {warning.needsProvider && (
              <Button variant="secondary" onClick={() => void onNavigate('ai')}>
                去配置
              </Button>
            )}
            {warning.needsFiles && (
              <Button variant="secondary" onClick={onOpenConfigDir}>
                打开配置目录
              </Button>
            )}
          </div>
        </div>
      )}
      {actions.indexing ? (
        <p className="flex items-center gap-2 text-sm text-text-secondary">
          {spinner}
          正在重建 Memory 索引，完成后会自动刷新状态和工作区摘要。
        </p>
      ) : (
        actions.indexMessage && (
          <p role="status" aria-label="索引结果" className="whitespace-pre-wrap rounded-lg bg-elevated px-3 py-2 text-sm text-text-primary">
            {actions.indexMessage}
          </p>
        )
      )}
      <div className="flex flex-wrap justify-end gap-2">
        <RefreshButton loading={status.loading} onClick={() => void status.load()}>
          刷新状态
        </RefreshButton>
        <Button onClick={() => void actions.rebuildIndex()} disabled={!actionsEnabled || actions.indexing}>
          {actions.indexing && spinner}
          强制重建索引
        </Button>
      </div>
      {status.status !== null && status.status !== undefined && (
        <details className="rounded-lg bg-elevated px-3 py-2">
          <summary className="cursor-pointer text-xs text-text-secondary">查看原始状态 JSON</summary>
          <pre className="mt-2 max-h-80 overflow-auto whitespace-pre-wrap break-all text-xs text-text-primary">
            {JSON.stringify(status.status, null, 2)}
          </pre>
        </details>
      )}
    </Panel>
  );
}
