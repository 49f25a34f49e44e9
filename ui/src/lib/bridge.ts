// The one module that touches the shell's bridge object. Inside the app the core
// injects `window.__VEXLAN__` before any script of the page runs.

export type CommandArgs = Record<string, unknown>;

export type Unlisten = () => void;

export interface EventMessage<T = unknown> {
  event: string;
  id?: number;
  payload: T;
}

export type EventHandler<T = unknown> = (message: EventMessage<T>) => void;

/** The object the core injects. `invoke` rejects with the failure text. */
export interface VexlanBridge {
  invoke(name: string, args: CommandArgs): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
}

declare global {
  interface Window {
    __VEXLAN__?: VexlanBridge;
  }
}

export const OUTSIDE_APP_MESSAGE = '当前界面未运行在维克澜应用中，请通过维克澜应用启动后再操作';

function bridge(): VexlanBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const candidate = window.__VEXLAN__;
  if (!candidate || typeof candidate.invoke !== 'function' || typeof candidate.listen !== 'function') {
    return undefined;
  }
  return candidate;
}

/** True when the page runs inside the app window (the bridge object is present). */
export function isInsideApp(): boolean {
  return bridge() !== undefined;
}

/** Calls a named command or shell operation; rejects with its failure value, or with an Error outside the app. */
export function invoke<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(new Error(OUTSIDE_APP_MESSAGE));
  return b.invoke(name, args) as Promise<T>;
}

/** Subscribes to a core event; resolves with the function that ends the subscription. */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  const b = bridge();
  if (!b) throw new Error(OUTSIDE_APP_MESSAGE);
  return b.listen(event, handler as EventHandler);
}

/** The application's version ("plugin:app|version"). */
export function getAppVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  title?: string;
  filters?: DialogFilter[];
}

/** The native file or folder picker: null when cancelled, one path, or a list of paths. */
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

/** Opens an address or path with the system handler ("plugin:shell|open"). */
export function openWithSystem(path: string): Promise<void> {
  return invoke<void>('plugin:shell|open', { path });
}

/** Whether the login item exists ("plugin:autostart|is_enabled"). */
export function isAutostartEnabled(): Promise<boolean> {
  return invoke<boolean>('plugin:autostart|is_enabled');
}

/** Creates the login item ("plugin:autostart|enable"). */
export function enableAutostart(): Promise<void> {
  return invoke<void>('plugin:autostart|enable');
}

/** Removes the login item ("plugin:autostart|disable"). */
export function disableAutostart(): Promise<void> {
  return invoke<void>('plugin:autostart|disable');
}
