// The records of the core that only the dashboard reads.

/** What the dashboard shows of `get_system_info`. */
export interface SystemInfo {
  os: string;
  os_version?: string | null;
  arch?: string | null;
  openclaw_installed?: boolean;
  openclaw_version?: string | null;
  node_version?: string | null;
  config_dir?: string | null;
}

/** The part of `get_ai_config` the start reads: whether any provider holds a key. */
export interface AiKeyOverview {
  configured_providers?: { has_api_key?: boolean }[] | null;
}
