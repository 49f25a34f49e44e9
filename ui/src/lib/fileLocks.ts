// Which files the unified file lock protects, as the configuration view says; pages show
// those files read-only.

/** The names the core always protects, in its order. */
export const BUILTIN_PROTECTED_FILES: readonly string[] = [
  'AGENTS.md',
  'SOUL.md',
  'IDENTITY.md',
  'USER.md',
  'TOOLS.md',
  'HEARTBEAT.md',
  'BOOTSTRAP.md',
];

export interface FileLockView {
  enabled: boolean;
  /** The user's own entries. */
  protectedPaths: string[];
  builtInPaths: string[];
  /** The built-in names, then the user's entries, each once. */
  effectivePaths: string[];
}

type JsonObject = Record<string, unknown>;

function objectOrNull(value: unknown): JsonObject | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as JsonObject) : null;
}

/** A path on the platform's separators: "\" on "windows", "/" everywhere else. */
export function toPlatformSeparators(path: string, platform: string): string {
  return platform === 'windows' ? path.replace(/\//g, '\\') : path.replace(/\\/g, '/');
}

/** Trimmed, with every "\" turned into "/". */
export function normalizeLockPath(path: string): string {
  return path.trim().replace(/\\/g, '/');
}

/** Each entry normalised, the empty ones and the repeats dropped, in first-seen order. */
export function uniqueLockPaths(paths: readonly string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of paths) {
    const path = normalizeLockPath(raw);
    if (path === '' || seen.has(path)) continue;
    seen.add(path);
    out.push(path);
  }
  return out;
}

/** A view with `protectedPaths` as the custom entries and `effectivePaths` rebuilt. */
export function fileLockViewOf(enabled: boolean, protectedPaths: readonly string[]): FileLockView {
  const custom = uniqueLockPaths(protectedPaths);
  return {
    enabled,
    protectedPaths: custom,
    builtInPaths: [...BUILTIN_PROTECTED_FILES],
    effectivePaths: uniqueLockPaths([...BUILTIN_PROTECTED_FILES, ...custom]),
  };
}

/** The file-lock settings of a configuration view (`meta.manager.fileLocks`). */
export function readFileLockView(config: unknown): FileLockView {
  const locks = objectOrNull(objectOrNull(objectOrNull(objectOrNull(config)?.meta)?.manager)?.fileLocks);
  const listed = Array.isArray(locks?.protectedPaths) ? (locks.protectedPaths as unknown[]) : [];
  return fileLockViewOf(
    locks?.enabled === true,
    listed.filter((entry): entry is string => typeof entry === 'string'),
  );
}

/**
 * Whether the lock protects `path`: a bare name protects every file of that name, any other
 * entry exactly the path it names. Never while the lock is off.
 */
export function isFileLocked(path: string, view: FileLockView): boolean {
  if (!view.enabled) return false;
  const normalized = normalizeLockPath(path);
  if (normalized === '') return false;
  const segments = normalized.split('/').filter((segment) => segment !== '');
  const name = segments.length > 0 ? segments[segments.length - 1] : '';
  return view.effectivePaths.some((entry) =>
    entry.includes('/') || entry.includes('\\') ? entry === normalized : entry === name,
  );
}
