// The bridge module as page tests mock it: the calls into the core become vi.fn() stand-ins,
// which installFakeCore() then answers. Use from a test file as
//   vi.mock('../lib/bridge', async (importOriginal) =>
//     (await import('../testing/bridgeMock')).mockedBridge(importOriginal));
// (vi.mock is hoisted above the imports, hence the import inside the factory). This module only
// imports the bridge's types: it runs while the bridge itself is being mocked.
import { vi } from 'vitest';

import type * as Bridge from '../lib/bridge';

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<never>;

export async function mockedBridge(
  importOriginal: <T = unknown>() => Promise<T>,
  extra: (invoke: Invoke) => Record<string, unknown> = () => ({}),
) {
  const actual = await importOriginal<typeof Bridge>();
  const invoke = vi.fn<Invoke>();
  return { ...actual, invoke, listen: vi.fn(), isInsideApp: vi.fn(), openWithSystem: vi.fn(), ...extra(invoke) };
}
