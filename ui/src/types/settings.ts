// Records of the settings page's commands.

/** What `get_system_info` answers. */
export interface SystemInfo {
  os?: string | null;
  os_version?: string | null;
  arch?: string | null;
  openclaw_installed?: boolean;
  openclaw_version?: string | null;
  node_version?: string | null;
  config_dir?: string | null;
}

export interface ManagedFileLockItem {
  path: string;
  exists: boolean;
  tracked: boolean;
  enforced: boolean;
  mechanism: string;
  detail: string;
}

/** How far the unified file lock is in force (`get_managed_file_lock_status`). */
export interface ManagedFileLockStatus {
  enabled: boolean;
  uses_privileged_helper: boolean;
  tracked_count: number;
  enforced_count: number;
  items: ManagedFileLockItem[];
}
