/** Page identifiers, in sidebar order. */
export const PAGE_IDS = [
  'dashboard',
  'logs',
  'ai',
  'multimodal',
  'agents',
  'channels',
  'skills',
  'cron',
  'memory',
  'security',
  'settings',
  'about',
] as const;

export type PageId = (typeof PAGE_IDS)[number];

/** Switches to a page (ignored targets resolve without switching). */
export type NavigateToPage = (page: PageId) => void | Promise<void>;

/** Asked before the page is left; exactly false keeps the page, a throw cancels the switch. */
export type BeforeLeaveHook = () => boolean | void | Promise<boolean | void>;

/** Replaces the page's before-leave hook; null clears it. */
export type RegisterBeforeLeave = (hook: BeforeLeaveHook | null) => void;

export type ServiceActionTask = 'starting' | 'stopping' | 'restarting' | null;
export type UpdatingTask = 'openclaw' | null;
export type InstallingTask = 'nodejs' | 'openclaw' | null;
