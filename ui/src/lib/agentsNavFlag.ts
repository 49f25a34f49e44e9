/** Where the page keeps whether the sidebar shows the agents entry. */
export const AGENTS_NAV_KEY = 'VEXLAN_SHOW_AGENTS_NAV';

/** The stored agents flag: on only for the text "true"; `fallback` when nothing is stored or the read fails. */
export function readAgentsNavFlag(fallback = false): boolean {
  try {
    const stored = globalThis.localStorage?.getItem(AGENTS_NAV_KEY);
    return stored === null || stored === undefined ? fallback : stored === 'true';
  } catch {
    return fallback;
  }
}

/** Stores the agents flag; a failed write is ignored, so the flag then lasts as long as the page. */
export function storeAgentsNavFlag(show: boolean): void {
  try {
    globalThis.localStorage?.setItem(AGENTS_NAV_KEY, show ? 'true' : 'false');
  } catch {
    // The flag still holds for this page's life.
  }
}
