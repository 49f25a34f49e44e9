import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi, isInsideApp } from '../../../lib/api';
import type { ServiceStatus } from '../../../types/backend';
import type { SystemInfo } from '../../../types/dashboard';

export interface DashboardStatus {
  status: ServiceStatus | null;
  systemInfo: SystemInfo | null;
  /** The page's own `get_service_status`; nothing on failure, which keeps the last status. */
  refreshStatus: () => Promise<ServiceStatus | undefined>;
  refreshSystemInfo: () => Promise<void>;
}

/**
 * The page's status and system information, fetched at mount. Afterwards the status follows
 * `frameStatus`, the frame's 3 s poll that the sidebar shows, so the two never disagree for
 * longer than one poll and an idle page runs no second timer.
 */
export function useDashboardStatus(frameStatus: ServiceStatus | null): DashboardStatus {
  const [status, setStatus] = useState<ServiceStatus | null>(null);
  const [systemInfo, setSystemInfo] = useState<SystemInfo | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const refreshStatus = useCallback(async () => {
    try {
      const next = (await BackendApi.getServiceStatus()) as ServiceStatus;
      if (mounted.current) setStatus(next);
      return next;
    } catch {
      return undefined;
    }
  }, []);

  const refreshSystemInfo = useCallback(async () => {
    try {
      const next = (await BackendApi.getSystemInfo()) as SystemInfo;
      if (mounted.current) setSystemInfo(next);
    } catch {
      // The tiles keep what they showed; the next "重新检测" tries again.
    }
  }, []);

  useEffect(() => {
    if (!isInsideApp()) return;
    void refreshStatus();
    void refreshSystemInfo();
  }, [refreshStatus, refreshSystemInfo]);

  useEffect(() => {
    if (frameStatus) setStatus(frameStatus);
  }, [frameStatus]);

  return { status, systemInfo, refreshStatus, refreshSystemInfo };
}
