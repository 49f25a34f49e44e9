import { createContext, useCallback, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';

export type Theme = 'light' | 'dark';

export const THEME_KEY = 'vexlan-theme';
export const LEGACY_THEME_KEY = 'openclaw-theme';

function readItem(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** The stored theme: dark only for exactly "dark" under "vexlan-theme" (or, when that is empty, "openclaw-theme"). */
export function readStoredTheme(): Theme {
  const stored = readItem(THEME_KEY) || readItem(LEGACY_THEME_KEY);
  return stored === 'dark' ? 'dark' : 'light';
}

/** Marks the root element for the theme and stores the choice. */
export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle('dark', theme === 'dark');
  try {
    globalThis.localStorage?.setItem(THEME_KEY, theme);
  } catch {
    // Without storage the theme still applies for this page's life.
  }
}

export interface ThemeContextValue {
  theme: Theme;
  toggleTheme: () => void;
  setTheme: (theme: Theme) => void;
}

export const ThemeContext = createContext<ThemeContextValue>({
  theme: 'light',
  toggleTheme: () => {},
  setTheme: () => {},
});

/** Reads the stored theme when it mounts and applies every change to the root element and storage. */
export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setTheme] = useState<Theme>(readStoredTheme);

  useLayoutEffect(() => {
    applyTheme(theme);
  }, [theme]);

  const toggleTheme = useCallback(() => setTheme((t) => (t === 'dark' ? 'light' : 'dark')), []);
  const value = useMemo(() => ({ theme, toggleTheme, setTheme }), [theme, toggleTheme]);

  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}
