// Records the core sends to the frame and its pages.

/** The gateway port when no status names one. */
export const DEFAULT_GATEWAY_PORT = 18789;

/** The gateway's state (`get_service_status`). */
export interface ServiceStatus {
  running: boolean;
  pid?: number | null;
  port: number;
  uptime_seconds?: number | null;
  memory_mb?: number | null;
  cpu_percent?: number | null;
  /** Set when another user's program holds the port: the gateway is not ours to reach. */
  port_error?: string | null;
}

/** What `check_environment` found. */
export interface EnvironmentStatus {
  node_installed: boolean;
  node_version?: string | null;
  node_version_ok: boolean;
  openclaw_installed: boolean;
  openclaw_version?: string | null;
  config_dir_exists: boolean;
  ready: boolean;
  os: string;
}

/** The answer of `check_client_update`. */
export interface ClientUpdateCheck {
  update_available?: boolean;
  current_version?: string | null;
  latest_version?: string | null;
  current_build_hash?: string | null;
  latest_build_hash?: string | null;
  same_version_build_update?: boolean;
  package?: ClientPackage | null;
  error?: string | null;
}

/** The package a client update check offers. */
export interface ClientPackage {
  kind?: string;
  name?: string | null;
  size?: number | null;
  url?: string;
  platform?: string | null;
  create_time?: string | null;
  is_mandatory_update?: boolean;
  remark?: string | null;
}

/** What `uninstall_openclaw` and the install commands answer. */
export interface InstallerResult {
  success: boolean;
  message: string;
  error?: string | null;
}

/** The answer of `download_client_update`. */
export interface ClientUpdateDownload {
  success?: boolean;
  message?: string | null;
  file_path?: string | null;
  error?: string | null;
}

/** The payload of "service:log" and "installer:log": exactly one of the two is set. */
export interface LogLinesPayload {
  line?: string | null;
  lines?: string[] | null;
}

/** The payload of "terminal:data": one piece in `data`, or several in `chunks`. */
export interface TerminalDataPayload {
  session_id?: string | null;
  data?: string | null;
  chunks?: string[] | null;
}

/** The payload of "terminal:exit". */
export interface TerminalExitPayload {
  session_id?: string | null;
  exit_code?: number | null;
}
