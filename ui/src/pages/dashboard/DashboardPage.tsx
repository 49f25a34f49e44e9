import { RefreshCw } from 'lucide-react';
import { useCallback, useRef, useState } from 'react';

import { Button } from '../../components/ui';
import { isInsideApp } from '../../lib/api';
import { cn } from '../../lib/cn';
import type { EnvironmentStatus, ServiceStatus } from '../../types/backend';
import type { InstallingTask, NavigateToPage, ServiceActionTask, UpdatingTask } from '../../types/pages';
import { AiKeyMissingDialog } from './components/AiKeyMissingDialog';
import { DashboardSetupCard, type DashboardSetupCardHandle } from './components/DashboardSetupCard';
import { ServiceCard } from './components/ServiceCard';
import { SystemInfoTiles } from './components/SystemInfoTiles';
import { TerminalCard } from './components/TerminalCard';
import { useDashboardStatus } from './hooks/useDashboardStatus';
import { useServiceActions } from './hooks/useServiceActions';

export const RECHECK_MESSAGE = '正在重新检测环境状态';

export interface DashboardPageProps {
  envStatus: EnvironmentStatus | null;
  /** The frame's polled status, which the sidebar shows: the card follows it. */
  serviceStatus?: ServiceStatus | null;
  onSetupComplete: () => void | Promise<void>;
  onRefreshEnvironment: () => void | Promise<void>;
  onRefreshServiceStatus: () => Promise<ServiceStatus | undefined>;
  onNavigateToPage: NavigateToPage;
  serviceActionTask: ServiceActionTask;
  onServiceActionTaskChange: (task: ServiceActionTask) => void;
  updatingTask: UpdatingTask;
  onUpdatingTaskChange: (task: UpdatingTask) => void;
  installingTask: InstallingTask;
  onInstallingTaskChange: (task: InstallingTask) => void;
  installStatusMessage: string | null;
  onInstallStatusMessageChange: (message: string | null) => void;
}

async function settle(step: () => unknown): Promise<void> {
  try {
    await step();
  } catch {
    // Each check reports its own failure; the next one still runs.
  }
}

/** The page the window opens on: the gateway's controls, the environment, the terminal. */
export function DashboardPage(props: DashboardPageProps) {
  const { status, systemInfo, refreshStatus, refreshSystemInfo } = useDashboardStatus(props.serviceStatus ?? null);
  const { onInstallStatusMessageChange } = props;
  // The box shows the latest action: a service action's message drops the setup card's, and
  // the setup card's drops the service action's (below).
  const dropInstallMessage = useCallback(() => onInstallStatusMessageChange(null), [onInstallStatusMessageChange]);
  const actions = useServiceActions({
    status,
    refreshStatus,
    onRefreshServiceStatus: props.onRefreshServiceStatus,
    onNavigateToPage: props.onNavigateToPage,
    serviceActionTask: props.serviceActionTask,
    onServiceActionTaskChange: props.onServiceActionTaskChange,
    onMessage: dropInstallMessage,
  });
  const setupCard = useRef<DashboardSetupCardHandle>(null);
  const [rechecking, setRechecking] = useState(false);
  const { onRefreshEnvironment, onNavigateToPage, onRefreshServiceStatus } = props;

  // After its installs the setup card refreshes the header's status and the page's together.
  const refreshBothStatuses = useCallback(async () => {
    const [, page] = await Promise.all([onRefreshServiceStatus().catch(() => undefined), refreshStatus()]);
    return page;
  }, [onRefreshServiceStatus, refreshStatus]);
  const { setMessage } = actions;
  const showInstallMessage = useCallback(
    (next: string | null) => {
      if (next !== null) setMessage(null);
      onInstallStatusMessageChange(next);
    },
    [onInstallStatusMessageChange, setMessage],
  );

  const recheck = useCallback(async () => {
    if (!isInsideApp()) return;
    setRechecking(true);
    setMessage(RECHECK_MESSAGE);
    await settle(onRefreshEnvironment);
    await settle(refreshSystemInfo);
    await settle(refreshStatus);
    await settle(() => setupCard.current?.runUpdateCheck());
    await settle(() => setupCard.current?.runConfigCheck());
    setRechecking(false);
  }, [onRefreshEnvironment, refreshStatus, refreshSystemInfo, setMessage]);

  return (
    <div className="mx-auto max-w-5xl space-y-6" data-page="dashboard">
      <ServiceCard
        status={status}
        task={actions.task}
        message={actions.message ?? props.installStatusMessage}
        onStart={() => void actions.requestStart()}
        onStop={() => void actions.stop()}
        onRestart={() => void actions.restart()}
      />

      <section aria-label="环境与依赖" className="rounded-2xl border border-border-secondary bg-card p-6 shadow-card">
        <div className="mb-4 flex items-center justify-between gap-3">
          <h2 className="text-lg font-semibold text-text-primary">环境与依赖</h2>
          <Button variant="secondary" disabled={rechecking} onClick={() => void recheck()}>
            <RefreshCw className={cn('h-4 w-4', rechecking && 'animate-spin')} aria-hidden="true" />
            重新检测
          </Button>
        </div>
        <div className="space-y-6">
          <DashboardSetupCard
            ref={setupCard}
            envStatus={props.envStatus}
            installingTask={props.installingTask}
            onInstallingTaskChange={props.onInstallingTaskChange}
            updatingTask={props.updatingTask}
            onUpdatingTaskChange={props.onUpdatingTaskChange}
            installStatusMessage={props.installStatusMessage}
            onInstallStatusMessageChange={showInstallMessage}
            onSetupComplete={props.onSetupComplete}
            onRefreshEnvironment={props.onRefreshEnvironment}
            onRefreshSystemInfo={refreshSystemInfo}
            onRefreshServiceStatus={refreshBothStatuses}
          />
          <SystemInfoTiles info={systemInfo} />
        </div>
      </section>

      <TerminalCard onOpenLogs={() => void onNavigateToPage('logs')} />

      <AiKeyMissingDialog
        isOpen={actions.keyDialogOpen}
        onClose={actions.closeKeyDialog}
        onGoToSettings={actions.goToAiSettings}
        onStartAnyway={() => void actions.startWithoutKey()}
      />
    </div>
  );
}
