// Records of the security scan and its fixes, as the core sends them.

export type SecuritySeverity = 'high' | 'medium' | 'low';

/** One finding of `run_security_scan`. */
export interface SecurityIssue {
  id: string;
  title: string;
  description: string;
  severity: SecuritySeverity | string;
  fixable: boolean;
  fixed: boolean;
  category: string;
  detail?: string | null;
}

/** The answer of `fix_security_issues`. */
export interface SecurityFixResult {
  success: boolean;
  message: string;
  fixed_ids: string[];
  failed_ids: string[];
  manual_instructions?: string | null;
}
