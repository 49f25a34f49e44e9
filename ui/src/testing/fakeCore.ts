// A stand-in for the core behind the bridge module. Test files mock '../lib/bridge'
// (invoke, listen, isInsideApp, openWithSystem as vi.fn) and call installFakeCore().
import { vi } from 'vitest';

import { invoke, isInsideApp, listen, openWithSystem, type EventHandler } from '../lib/bridge';

type CommandBody = (args: Record<string, unknown>) => unknown;

export interface FakeCore {
  /** Answers a command; an unknown command fails like the core does. */
  command(name: string, body: CommandBody): void;
  /** Delivers an event to every live listener. */
  emit(event: string, payload: unknown): void;
  /** The argument objects of the calls so far, in order (all, or those of `name`). */
  calls(name?: string): Record<string, unknown>[];
  listenerCount(event: string): number;
}

export function installFakeCore({ inside = true } = {}): FakeCore {
  const bodies = new Map<string, CommandBody>();
  const invoked: { name: string; args: Record<string, unknown> }[] = [];
  const listeners = new Map<string, Set<EventHandler>>();
  let nextId = 1;

  for (const fn of [isInsideApp, invoke, listen, openWithSystem]) vi.mocked(fn).mockReset();
  vi.mocked(isInsideApp).mockReturnValue(inside);
  vi.mocked(invoke).mockImplementation(async (name: string, args: Record<string, unknown> = {}) => {
    invoked.push({ name, args });
    const body = bodies.get(name);
    if (!body) throw `Command ${name} not found`;
    return body(args);
  });
  vi.mocked(listen).mockImplementation(async (event: string, handler: EventHandler) => {
    const set = listeners.get(event) ?? new Set();
    listeners.set(event, set);
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  });
  vi.mocked(openWithSystem).mockResolvedValue(undefined);

  return {
    command: (name, body) => {
      bodies.set(name, body);
    },
    emit: (event, payload) => {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, id: nextId++, payload });
    },
    calls: (name) => invoked.filter((c) => name === undefined || c.name === name).map((c) => c.args),
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}
