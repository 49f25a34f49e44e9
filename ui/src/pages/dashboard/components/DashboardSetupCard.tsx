import { forwardRef, useImperativeHandle } from 'react';

import type { EnvironmentStatus, ServiceStatus } from '../../../types/backend';
import type { InstallingTask, UpdatingTask } from '../../../types/pages';

export interface DashboardSetupCardProps {
  envStatus: EnvironmentStatus | null;
  installingTask: InstallingTask;
  onInstallingTaskChange: (task: InstallingTask) => void;
  updatingTask: UpdatingTask;
  onUpdatingTaskChange: (task: UpdatingTask) => void;
  installStatusMessage: string | null;
  onInstallStatusMessageChange: (message: string | null) => void;
  onSetupComplete: () => void | Promise<void>;
  onRefreshEnvironment: () => void | Promise<void>;
  onRefreshSystemInfo: () => Promise<void>;
  onRefreshServiceStatus: () => Promise<ServiceStatus | undefined>;
}

/** The two checks "重新检测" runs last. */
export interface DashboardSetupCardHandle {
  runUpdateCheck: () => Promise<void>;
  runConfigCheck: () => Promise<void>;
}

/** The setup rows of "环境与依赖" (runtime and OpenClaw installs); a slot with no rows for now. */
export const DashboardSetupCard = forwardRef<DashboardSetupCardHandle, DashboardSetupCardProps>(
  function DashboardSetupCard(_props, ref) {
    useImperativeHandle(ref, () => ({ runUpdateCheck: async () => {}, runConfigCheck: async () => {} }), []);
    return <div data-slot="dashboard-setup-card" />;
  },
);
