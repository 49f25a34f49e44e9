import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import {
  disableAutostart,
  enableAutostart,
  getAppVersion,
  invoke,
  isAutostartEnabled,
  isInsideApp,
  listen,
  OUTSIDE_APP_MESSAGE,
  openDialog,
  openWithSystem,
  type VexlanBridge,
} from '../bridge';

function installBridge() {
  const fake = {
    invoke: vi.fn<VexlanBridge['invoke']>().mockResolvedValue('ok'),
    listen: vi.fn<VexlanBridge['listen']>().mockResolvedValue(() => {}),
  };
  window.__VEXLAN__ = fake;
  return fake;
}

afterEach(() => {
  delete window.__VEXLAN__;
});

describe('outside the app', () => {
  it('reports it and rejects every call with a clear text', async () => {
    expect(isInsideApp()).toBe(false);
    await expect(invoke('get_config')).rejects.toThrow(OUTSIDE_APP_MESSAGE);
    await expect(listen('service:log', () => {})).rejects.toThrow(OUTSIDE_APP_MESSAGE);
  });

  it('ignores a global that is not a bridge', () => {
    (window as unknown as { __VEXLAN__: unknown }).__VEXLAN__ = { invoke: 'nope' };
    expect(isInsideApp()).toBe(false);
  });
});

describe('inside the app', () => {
  let fake: ReturnType<typeof installBridge>;
  beforeEach(() => {
    fake = installBridge();
  });

  it('sends a command with its arguments, or an empty object', async () => {
    expect(isInsideApp()).toBe(true);
    await invoke('get_logs', { lines: 200 });
    await invoke('get_service_status');
    expect(fake.invoke.mock.calls).toEqual([
      ['get_logs', { lines: 200 }],
      ['get_service_status', {}],
    ]);
  });

  it('passes the failure text through unchanged', async () => {
    fake.invoke.mockRejectedValue('Command nope_command not found');
    await expect(invoke('nope_command')).rejects.toBe('Command nope_command not found');
  });

  it('subscribes and hands back the unlisten function', async () => {
    const unlisten = vi.fn();
    fake.listen.mockResolvedValue(unlisten);
    const handler = vi.fn();
    const stop = await listen('menu:navigate', handler);
    expect(fake.listen).toHaveBeenCalledWith('menu:navigate', handler);
    stop();
    expect(unlisten).toHaveBeenCalledTimes(1);
  });

  const shellCases = [
    { name: 'version', call: () => getAppVersion(), key: 'plugin:app|version', args: {} },
    {
      name: 'folder picker',
      call: () => openDialog({ directory: true, defaultPath: '/home/me' }),
      key: 'plugin:dialog|open',
      args: { options: { directory: true, defaultPath: '/home/me' } },
    },
    {
      name: 'open link',
      call: () => openWithSystem('https://example.org'),
      key: 'plugin:shell|open',
      args: { path: 'https://example.org' },
    },
    { name: 'autostart state', call: () => isAutostartEnabled(), key: 'plugin:autostart|is_enabled', args: {} },
    { name: 'autostart on', call: () => enableAutostart(), key: 'plugin:autostart|enable', args: {} },
    { name: 'autostart off', call: () => disableAutostart(), key: 'plugin:autostart|disable', args: {} },
  ];
  it.each(shellCases)('$name uses $key', async ({ call, key, args }) => {
    await call();
    expect(fake.invoke).toHaveBeenCalledWith(key, args);
  });
});
