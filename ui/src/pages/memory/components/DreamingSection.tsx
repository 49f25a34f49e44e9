import { LoaderCircle, Moon } from 'lucide-react';

import type { MemoryFileEntry, MemoryWorkspaceOverview } from '../../../types/memory';
import type { EditorStates } from '../memoryFiles';
import { liveDreamingLine, type LiveDreaming } from '../memoryView';
import { Panel, RefreshButton, Tile } from './Panel';

export interface DreamingView {
  live: LiveDreaming | null;
  error: string | null;
  loading: boolean;
  load: () => Promise<void>;
}

/** "Dreaming": the configured switch and frequency, the stage files, and the gateway's live counts. */
export function DreamingSection({
  overview,
  overviewError,
  overviewLoaded,
  files,
  editors,
  dreaming,
}: {
  overview: MemoryWorkspaceOverview | null;
  overviewError: string | null;
  overviewLoaded: boolean;
  files: MemoryFileEntry[];
  editors: EditorStates;
  dreaming: DreamingView;
}) {
  const configured = overview?.dreaming;
  const enabled = dreaming.live !== null ? dreaming.live.enabled : configured?.enabled === true;
  const frequency = typeof configured?.frequency === 'string' && configured.frequency.trim() !== '' ? configured.frequency : '未配置';
  const stageFiles = files.filter((file) => file.category === 'dreaming').length;
  const dreamsFile = files.find((file) => file.name.toLowerCase() === 'dreams.md');
  const dreamsExists = dreamsFile !== undefined && (editors[dreamsFile.path]?.exists ?? dreamsFile.exists);
  const workspaceCount = overview?.workspace?.workspaceCount ?? 0;

  let body;
  if (overview === null && overviewError === null && !overviewLoaded && dreaming.loading) {
    body = <p className="text-sm text-text-secondary">正在读取记忆配置...</p>;
  } else if (overviewError !== null) {
    body = <p role="alert" className="whitespace-pre-wrap text-sm text-red-600 dark:text-red-400">{overviewError}</p>;
  } else {
    body = (
      <>
        <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
          <Tile label="状态" value={enabled ? '已启用' : '未启用'} />
          <Tile label="频率" value={frequency} />
          <Tile label="阶段文件" value={`${stageFiles} 个`} />
          <Tile label="主日志" value={dreamsExists ? `${dreamsFile.name} 已创建` : 'dreams.md 未创建'} />
        </div>
        <div role="status" aria-label="实时 Dreaming 状态" className="space-y-1 text-sm text-text-secondary">
          {dreaming.loading ? (
            <p className="flex items-center gap-2">
              <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />
              正在通过 Gateway 读取实时 Dreaming 状态...
            </p>
          ) : dreaming.live !== null ? (
            <p className="text-text-primary">{liveDreamingLine(dreaming.live)}</p>
          ) : (
            dreaming.error !== null && (
              <>
                <p className="text-amber-700 dark:text-amber-300">实时 Dreaming 状态暂不可用，当前已回退到本地配置摘要。</p>
                <p className="whitespace-pre-wrap text-xs">{dreaming.error}</p>
              </>
            )
          )}
        </div>
        <p className="text-sm text-text-secondary">
          {files.length === 0
            ? '还没有发现任何 Memory 工作区文件，首次索引后再回来查看即可。'
            : `当前共检测到 ${workspaceCount} 个 agent workspace，Dreaming 会按各自 workspace 的记忆文件独立整理。`}
        </p>
        <p className="text-xs text-text-tertiary">
          Dreaming 摘要来自当前 `openclaw.json` 和工作区文件列表；如果需要调整策略，请前往系统设置修改配置。
        </p>
      </>
    );
  }

  return (
    <Panel
      title="Dreaming"
      description="读取当前配置中的 Dreaming 开关和频率设置。"
      icon={<Moon className="h-5 w-5 text-accent" aria-hidden="true" />}
      actions={
        <RefreshButton loading={dreaming.loading} onClick={() => void dreaming.load()}>
          刷新摘要
        </RefreshButton>
      }
    >
      {body}
    </Panel>
  );
}
