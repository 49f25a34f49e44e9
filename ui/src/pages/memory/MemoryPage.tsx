import { Database } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';

import { Switch } from '../../components/ui';
import { BackendApi, isInsideApp } from '../../lib/api';
import { errorText } from '../../lib/errors';
import type { NavigateToPage } from '../../types/pages';
import { DreamingSection } from './components/DreamingSection';
import { ExplanationDialog } from './components/ExplanationDialog';
import { FilesSection } from './components/FilesSection';
import { PromotionSection } from './components/PromotionSection';
import { SearchSection } from './components/SearchSection';
import { StatusSection } from './components/StatusSection';
import { useLiveDreaming } from './hooks/useLiveDreaming';
import { useMemoryActions } from './hooks/useMemoryActions';
import { useMemoryFiles } from './hooks/useMemoryFiles';
import { useMemorySearch } from './hooks/useMemorySearch';
import { useMemoryStatus } from './hooks/useMemoryStatus';
import { usePromotion } from './hooks/usePromotion';
import { needsPluginRepair } from './memoryView';

export interface MemoryPageProps {
  onNavigateToPage: NavigateToPage;
}

/** OpenClaw's memory: status and index, search, dreaming, the workspace files and promotion. */
export function MemoryPage({ onNavigateToPage }: MemoryPageProps) {
  const [inside] = useState(isInsideApp);
  const status = useMemoryStatus();
  const files = useMemoryFiles(inside, status.takeConfig);
  const dreaming = useLiveDreaming();
  const actions = useMemoryActions(status, files, dreaming.load);
  const search = useMemorySearch();
  const promotion = usePromotion(actions.setNotice, status.load);

  const { load: loadStatus } = status;
  const { load: loadOverview } = files;
  const { load: loadLive } = dreaming;
  useEffect(() => {
    // Outside the desktop shell there is no core to ask: the page keeps its empty states.
    if (!inside) return;
    void loadStatus();
    void loadOverview();
    void loadLive();
  }, [inside, loadStatus, loadOverview, loadLive]);

  const searchOn = status.searchEnabled === true;
  const actionsEnabled = !needsPluginRepair(status.statusError) && searchOn && !actions.toggling;
  const configDir = files.overview?.workspace?.configDir?.trim() ?? '';

  const openConfigDir = useCallback(() => {
    const opened = configDir !== '' ? BackendApi.openDirectory(configDir) : BackendApi.openConfigDir();
    opened.catch((error) => window.alert(`打开配置目录失败: ${errorText(error)}`));
  }, [configDir]);

  const openWorkspace = useCallback((path: string) => {
    BackendApi.openDirectory(path).catch((error) => window.alert(`打开工作区目录失败: ${errorText(error)}`));
  }, []);

  return (
    <div className="space-y-4" data-page="memory">
      <section
        aria-label="记忆中心"
        className="flex flex-wrap items-center justify-between gap-4 rounded-2xl border border-border-secondary bg-card px-6 py-5 shadow-card"
      >
        <div className="flex min-w-0 items-start gap-3">
          <Database className="mt-1 h-6 w-6 shrink-0 text-accent" aria-hidden="true" />
          <div className="min-w-0">
            <h2 className="text-lg font-semibold text-text-primary">记忆中心</h2>
            <p className="mt-1 text-sm text-text-secondary">
              保留你们当前产品风格，把官方 `openclaw memory` 的状态、索引、搜索和提升流程收口到桌面端。
            </p>
          </div>
        </div>
        <Switch
          checked={searchOn}
          busy={actions.toggling}
          title={searchOn ? '关闭 Memory Search' : '打开 Memory Search'}
          aria-label={searchOn ? '关闭 Memory Search' : '打开 Memory Search'}
          onCheckedChange={() => void actions.toggleSearch()}
        />
      </section>

      <StatusSection
        status={status}
        actions={actions}
        actionsEnabled={actionsEnabled}
        onNavigate={onNavigateToPage}
        onOpenConfigDir={openConfigDir}
      />

      <div className="grid grid-cols-1 gap-4 xl:grid-cols-2">
        <SearchSection search={search} enabled={actionsEnabled} searchOff={status.searchEnabled === false} />
        <DreamingSection
          overview={files.overview}
          overviewError={files.overviewError}
          overviewLoaded={files.loaded}
          files={files.files}
          editors={files.editors}
          dreaming={dreaming}
        />
      </div>

      <FilesSection files={files} onOpenConfigDir={openConfigDir} onOpenWorkspace={openWorkspace} />

      <PromotionSection promotion={promotion} enabled={actionsEnabled} searchOff={status.searchEnabled === false} />

      <ExplanationDialog explanation={promotion.explanation} onClose={promotion.closeExplanation} />
    </div>
  );
}
