import { useCallback, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import { openGatewayClient, type GatewayClient } from '../gatewayClient';
import { liveDreamingOf, memoryHint, type LiveDreaming } from '../memoryView';
import { useMounted } from './useMounted';

export interface LiveDreamingState {
  live: LiveDreaming | null;
  /** The mapped failure of the last load, shown with the fallback notice. */
  error: string | null;
  loading: boolean;
  load: () => Promise<void>;
}

/** The dreaming state read from the running gateway ("doctor.memory.status"), one client per load. */
export function useLiveDreaming(): LiveDreamingState {
  const [live, setLive] = useState<LiveDreaming | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const mounted = useMounted();

  const load = useCallback(async () => {
    setLoading(true);
    let client: GatewayClient | null = null;
    try {
      const [url, token] = await Promise.all([BackendApi.getDashboardUrl(), BackendApi.getOrCreateGatewayToken()]);
      client = await openGatewayClient(String(url ?? ''), typeof token === 'string' ? token : '');
      const payload = await client.request('doctor.memory.status', {});
      if (!mounted.current) return;
      setLive(liveDreamingOf(payload));
      setError(null);
    } catch (failure) {
      if (!mounted.current) return;
      setLive(null);
      setError(memoryHint(errorText(failure)));
    } finally {
      client?.close();
      if (mounted.current) setLoading(false);
    }
  }, [mounted]);

  return { live, error, loading, load };
}
