import { describe, expect, it } from 'vitest';

import {
  BUILTIN_PROTECTED_FILES,
  fileLockViewOf,
  isFileLocked,
  normalizeLockPath,
  readFileLockView,
  toPlatformSeparators,
  uniqueLockPaths,
} from '../fileLocks';

describe('readFileLockView', () => {
  const cases: { name: string; view: unknown; enabled: boolean; custom: string[] }[] = [
    { name: 'no meta', view: {}, enabled: false, custom: [] },
    { name: 'not an object', view: null, enabled: false, custom: [] },
    { name: 'manager a list', view: { meta: { manager: [] } }, enabled: false, custom: [] },
    { name: 'enabled only when true', view: { meta: { manager: { fileLocks: { enabled: 'true' } } } }, enabled: false, custom: [] },
    {
      name: 'text entries, normalised and unique',
      view: { meta: { manager: { fileLocks: { enabled: true, protectedPaths: [' a\\b.md', 'a/b.md', '', 3, 'SOUL.md'] } } } },
      enabled: true,
      custom: ['a/b.md', 'SOUL.md'],
    },
    {
      name: 'a list that is no list',
      view: { meta: { manager: { fileLocks: { enabled: true, protectedPaths: 'a.md' } } } },
      enabled: true,
      custom: [],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const view = readFileLockView(c.view);
      expect(view.enabled).toBe(c.enabled);
      expect(view.protectedPaths).toEqual(c.custom);
      expect(view.builtInPaths).toEqual(BUILTIN_PROTECTED_FILES);
      expect(view.effectivePaths).toEqual(uniqueLockPaths([...BUILTIN_PROTECTED_FILES, ...c.custom]));
    });
  }
});

describe('isFileLocked', () => {
  const on = fileLockViewOf(true, ['/home/u/notes/plan.md', 'todo.md']);
  const cases: { name: string; path: string; view?: ReturnType<typeof fileLockViewOf>; want: boolean }[] = [
    { name: 'SOUL.md in the workspace', path: '/home/u/.openclaw/workspace/SOUL.md', want: true },
    { name: 'SOUL.md in an agent folder', path: '/home/u/.openclaw/agents/a/SOUL.md', want: true },
    { name: 'SOUL.md with backslashes and a trailing separator', path: 'C:\\ws\\SOUL.md\\', want: true },
    { name: 'a bare built-in name', path: 'AGENTS.md', want: true },
    { name: 'a name that only contains a built-in name', path: '/ws/MY-SOUL.md', want: false },
    { name: 'the custom absolute path itself', path: ' /home/u/notes/plan.md ', want: true },
    { name: 'the same name in another folder', path: '/home/u/other/plan.md', want: false },
    { name: 'a custom bare name anywhere', path: '/x/y/todo.md', want: true },
    { name: 'an empty path', path: '   ', want: false },
    { name: 'locks switched off', path: '/ws/SOUL.md', view: fileLockViewOf(false, []), want: false },
  ];
  for (const c of cases) {
    it(c.name, () => expect(isFileLocked(c.path, c.view ?? on)).toBe(c.want));
  }
});

describe('path helpers', () => {
  it('normalise, make unique and convert separators', () => {
    expect(normalizeLockPath('  a\\b\\c.md ')).toBe('a/b/c.md');
    expect(uniqueLockPaths(['b', ' ', 'a', 'b', 'a\\x', 'a/x'])).toEqual(['b', 'a', 'a/x']);
    expect(toPlatformSeparators('a/b\\c', 'windows')).toBe('a\\b\\c');
    expect(toPlatformSeparators('a/b\\c', 'linux')).toBe('a/b/c');
    expect(toPlatformSeparators('a/b\\c', 'macos')).toBe('a/b/c');
    expect(toPlatformSeparators('', 'windows')).toBe('');
  });
});
