import { useCallback, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import { CONNECT_FAILED, openGatewayClient, type GatewayClient } from '../gatewayClient';
import { liveDreamingOf, memoryHint, type LiveDreaming } from '../memoryView';
import { useMounted } from './useMounted';

export interface LiveDreamingState {
  live: LiveDreaming | null;
  /** The mapped failure of the last load, shown with the fallback notice. */
  error: string | null;
  loading: boolean;
  load: () => Promise<void>;
}

/** A read that failed because the socket did not open or was closed under it. */
class SocketFailure extends Error {}

/** "doctor.memory.status" through a client of its own; closes it in every case. */
async function readDreaming(): Promise<unknown> {
  const [url, token] = await Promise.all([BackendApi.getDashboardUrl(), BackendApi.getOrCreateGatewayToken()]);
  let socketGone = false;
  let client: GatewayClient;
  try {
    client = await openGatewayClient(String(url ?? ''), typeof token === 'string' ? token : '', {
      onClose: () => {
        socketGone = true;
      },
    });
  } catch (failure) {
    const text = errorText(failure);
    throw socketGone || text === CONNECT_FAILED ? new SocketFailure(text) : failure;
  }
  try {
    return await client.request('doctor.memory.status', {});
  } catch (failure) {
    throw socketGone ? new SocketFailure(errorText(failure)) : failure;
  } finally {
    client.close();
  }
}

const RESTART_SETTLE_MS = 2000;
const READY_POLL_MS = 500;
const READY_POLLS = 30;

/** Waits for a restarting gateway to answer again: false when it did not within about 17 s. */
async function gatewayReady(): Promise<boolean> {
  await sleep(RESTART_SETTLE_MS);
  for (let poll = 0; poll < READY_POLLS; poll += 1) {
    if (await BackendApi.probeServiceReady().catch(() => false)) return true;
    await sleep(READY_POLL_MS);
  }
  return false;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The dreaming state read from the running gateway ("doctor.memory.status"), one client per load. */
export function useLiveDreaming(): LiveDreamingState {
  const [live, setLive] = useState<LiveDreaming | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const mounted = useMounted();

  const load = useCallback(async () => {
    setLoading(true);
    try {
      let payload: unknown;
      try {
        payload = await readDreaming();
      } catch (failure) {
        // The first connect adds the manager's origins to the gateway's configuration, and the
        // gateway restarts for them, cutting this socket: read again once it is back.
        if (!(failure instanceof SocketFailure) || !(await gatewayReady())) throw failure;
        payload = await readDreaming();
      }
      if (!mounted.current) return;
      setLive(liveDreamingOf(payload));
      setError(null);
    } catch (failure) {
      if (!mounted.current) return;
      setLive(null);
      setError(memoryHint(errorText(failure)));
    } finally {
      if (mounted.current) setLoading(false);
    }
  }, [mounted]);

  return { live, error, loading, load };
}
