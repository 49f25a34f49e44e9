import type { EnvironmentStatus, ServiceStatus } from '../../types/backend';
import type { InstallingTask, NavigateToPage, ServiceActionTask, UpdatingTask } from '../../types/pages';
import { PagePlaceholder } from '../PagePlaceholder';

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
  return <PagePlaceholder page="dashboard" />;
}
