import { useCallback, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import { configStatusError, memoryHint, memorySearchEnabledOf } from '../memoryView';
import { useMounted } from './useMounted';

export interface MemoryStatusState {
  /** OpenClaw's `memory status` JSON, or null. */
  status: unknown;
  statusError: string | null;
  setStatusError: (text: string | null) => void;
  /** The memory-search switch; null until the configuration has been read. */
  searchEnabled: boolean | null;
  setSearchEnabled: (enabled: boolean) => void;
  takeConfig: (config: unknown) => void;
  loading: boolean;
  /** Reads status and configuration; resolves with the new status (null after a failure). */
  load: () => Promise<unknown>;
}

/** The memory status with the switch read from the configuration beside it. */
export function useMemoryStatus(): MemoryStatusState {
  const [status, setStatus] = useState<unknown>(null);
  const [statusError, setStatusError] = useState<string | null>(null);
  const [searchEnabled, setSearchEnabled] = useState<boolean | null>(null);
  const [loading, setLoading] = useState(false);
  const mounted = useMounted();

  const takeConfig = useCallback((config: unknown) => setSearchEnabled(memorySearchEnabledOf(config)), []);

  const load = useCallback(async (): Promise<unknown> => {
    setLoading(true);
    try {
      const [answer, config] = await Promise.all([BackendApi.getMemoryStatus(undefined, true, false, false), BackendApi.getConfig()]);
      if (mounted.current) {
        setStatus(answer);
        setStatusError(null);
        takeConfig(config);
      }
      return answer;
    } catch (error) {
      const mapped = memoryHint(errorText(error));
      let shown = mapped;
      try {
        // A configuration that explains the failure is the better cause to show.
        const config = await BackendApi.getConfig();
        if (mounted.current) takeConfig(config);
        shown = configStatusError(config) ?? mapped;
      } catch {
        // The mapped failure stays.
      }
      if (mounted.current) {
        setStatus(null);
        setStatusError(shown);
      }
      return null;
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [mounted, takeConfig]);

  return { status, statusError, setStatusError, searchEnabled, setSearchEnabled, takeConfig, loading, load };
}
