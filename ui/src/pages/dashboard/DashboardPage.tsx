import type { EnvironmentStatus, ServiceStatus } from '../../types/backend';
import type { InstallingTask, NavigateToPage, ServiceActionTask, UpdatingTask } from '../../types/pages';
import { PagePlaceholder } from '../PagePlaceholder';
import { TerminalPanel } from './components/TerminalPanel';
import { DASHBOARD_TERMINAL_SESSION_ID } from './terminalView';

export interface DashboardPageProps {
  envStatus: EnvironmentStatus | null;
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

export function DashboardPage(_props: DashboardPageProps) {
  return (
    <>
      <PagePlaceholder page="dashboard" />
      <div className="mt-4 h-[28rem] overflow-hidden rounded-2xl bg-[#020617] p-3">
        <TerminalPanel sessionId={DASHBOARD_TERMINAL_SESSION_ID} />
      </div>
    </>
  );
}
