import type { EnvironmentStatus } from '../types/backend';

/** A `check_environment` answer: Node.js 22 and OpenClaw 2026.5.6 installed, unless overridden. */
export function environmentStatus(over: Partial<EnvironmentStatus> = {}): EnvironmentStatus {
  return {
    node_installed: true,
    node_version: 'v22.14.0',
    node_version_ok: true,
    openclaw_installed: true,
    openclaw_version: '2026.5.6',
    config_dir_exists: true,
    ready: true,
    os: 'linux',
    ...over,
  };
}
