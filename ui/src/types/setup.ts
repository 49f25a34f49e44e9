// Records of the installer and the OpenClaw update check.

/** The answer of `install_nodejs`, `install_openclaw` and `update_openclaw`. */
export interface InstallerResult {
  success: boolean;
  message?: string | null;
  error?: string | null;
}

export type UpdateActionKind = 'upgrade' | 'rollback' | 'reinstall';

/** The answer of `check_openclaw_update`. */
export interface OpenClawUpdateCheck {
  update_available: boolean;
  action_kind?: UpdateActionKind | null;
  current_version?: string | null;
  latest_version?: string | null;
  error?: string | null;
}
