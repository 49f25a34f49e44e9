// The connection tests of the models page, kept for the lifetime of the window: the last result
// and the running test of each provider, keyed by the lower-cased provider id.
import { useSyncExternalStore } from 'react';

import type { AiTestResult } from '../../types/ai';

export interface TestRuns {
  results: Record<string, AiTestResult>;
  /** The "provider/model" reference of each provider's running test. */
  running: Record<string, string>;
}

let state: TestRuns = { results: {}, running: {} };
const listeners = new Set<() => void>();

function update(change: (current: TestRuns) => TestRuns) {
  state = change(state);
  for (const listener of [...listeners]) listener();
}

export const testRuns = {
  get: () => state,
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
  record(providerId: string, result: AiTestResult) {
    const key = providerId.toLowerCase();
    update((s) => ({ ...s, results: { ...s.results, [key]: result } }));
  },
  start(providerId: string, reference: string) {
    const key = providerId.toLowerCase();
    update((s) => {
      const results = { ...s.results };
      delete results[key];
      return { results, running: { ...s.running, [key]: reference } };
    });
  },
  finish(providerId: string) {
    const key = providerId.toLowerCase();
    update((s) => {
      const running = { ...s.running };
      delete running[key];
      return { ...s, running };
    });
  },
  /** Forgets everything (tests start from nothing). */
  reset() {
    update(() => ({ results: {}, running: {} }));
  },
};

export function useTestRuns(): TestRuns {
  return useSyncExternalStore(testRuns.subscribe, testRuns.get);
}

/** A failure result in the shape of the core's answer. */
export function failedResult(provider: string, model: string, error: string): AiTestResult {
  return {
    success: false,
    provider,
    model,
    response: null,
    error,
    latency_ms: null,
    api_type: null,
    request_path: null,
  };
}
