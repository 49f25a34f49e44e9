import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useContext } from 'react';
import { describe, expect, it } from 'vitest';

import startFile from '../../../index.html?raw';
import { ThemeContext, ThemeProvider } from '../theme';

function ThemeSwitch() {
  const { theme, toggleTheme } = useContext(ThemeContext);
  return (
    <button type="button" onClick={toggleTheme}>
      {theme === 'dark' ? '深色' : '浅色'}
    </button>
  );
}

const isDark = () => document.documentElement.classList.contains('dark');

describe('ThemeProvider', () => {
  const cases = [
    { name: 'stored dark', stored: { 'vexlan-theme': 'dark' }, dark: true },
    { name: 'capital D is not dark', stored: { 'vexlan-theme': 'Dark' }, dark: false },
    { name: 'nothing stored', stored: {}, dark: false },
    { name: 'older key when the new one is absent', stored: { 'openclaw-theme': 'dark' }, dark: true },
    { name: 'older key when the new one is empty', stored: { 'vexlan-theme': '', 'openclaw-theme': 'dark' }, dark: true },
    { name: 'new key wins', stored: { 'vexlan-theme': 'light', 'openclaw-theme': 'dark' }, dark: false },
  ];

  it.each(cases)('$name', ({ stored, dark }) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    render(
      <ThemeProvider>
        <ThemeSwitch />
      </ThemeProvider>,
    );
    expect(isDark()).toBe(dark);
    expect(screen.getByRole('button', { name: dark ? '深色' : '浅色' })).toBeInTheDocument();
    expect(localStorage.getItem('vexlan-theme')).toBe(dark ? 'dark' : 'light');
  });

  it('applies and stores every change', async () => {
    render(
      <ThemeProvider>
        <ThemeSwitch />
      </ThemeProvider>,
    );
    await userEvent.click(screen.getByRole('button', { name: '浅色' }));
    expect(isDark()).toBe(true);
    expect(localStorage.getItem('vexlan-theme')).toBe('dark');
    await userEvent.click(screen.getByRole('button', { name: '深色' }));
    expect(isDark()).toBe(false);
    expect(localStorage.getItem('vexlan-theme')).toBe('light');
  });
});

describe('the start file theme script', () => {
  const script = startFile.match(/<script>([\s\S]*?)<\/script>/)![1];

  const cases = [
    { name: 'dark', stored: { 'vexlan-theme': 'dark' }, dark: true },
    { name: 'Dark', stored: { 'vexlan-theme': 'Dark' }, dark: false },
    { name: 'older key', stored: { 'openclaw-theme': 'dark' }, dark: true },
    { name: 'light', stored: { 'vexlan-theme': 'light' }, dark: false },
  ];
  it.each(cases)('$name', ({ stored, dark }) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    new Function(script)();
    expect(isDark()).toBe(dark);
  });
});
