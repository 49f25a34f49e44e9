export type ViewMode = 'main' | 'settings-window' | 'about-window';

/** The view named by the address's `view` parameter; anything else is the main view. */
export function readViewMode(search: string = window.location.search): ViewMode {
  const view = new URLSearchParams(search).get('view');
  return view === 'settings-window' || view === 'about-window' ? view : 'main';
}
