import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi, isInsideApp } from '../../../lib/api';
import type { ServiceStatus } from '../../../types/backend';
import type { SystemInfo } from '../../../types/dashboard';

export const PAGE_STATUS_POLL_MS = 3_000;

export interface DashboardStatus {
  status: ServiceStatus | null;
  systemInfo: SystemInfo | null;
  /** The page's own `get_service_status`; nothing on failure, which keeps the last status. */
  refreshStatus: () => Promise<ServiceStatus | undefined>;
  refreshSystemInfo: () => Promise<void>;
}

/** The page's status and system information: fetched at mount, the status every 3 s inside the app. */
export function useDashboardStatus(): DashboardStatus {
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
    if (!isInsideApp()) return undefined;
    void refreshStatus();
    void refreshSystemInfo();
    const timer = setInterval(() => void refreshStatus(), PAGE_STATUS_POLL_MS);
    return () => clearInterval(timer);
  }, [refreshStatus, refreshSystemInfo]);

  return { status, systemInfo, refreshStatus, refreshSystemInfo };
}
