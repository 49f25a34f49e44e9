// Records of the skill library as the core sends them.

export interface SkillSelectOption {
  value: string;
  label: string;
}

/** One field of a skill's settings form. */
export interface SkillConfigField {
  key: string;
  label: string;
  field_type: string;
  placeholder?: string | null;
  options?: SkillSelectOption[] | null;
  required: boolean;
  default_value?: string | null;
  help_text?: string | null;
}

/** One element of `get_skills_list`. */
export interface SkillListItem {
  id: string;
  name: string;
  description: string;
  icon: string;
  source: string;
  author?: string | null;
  package_name?: string | null;
  install_mode?: string | null;
  installed: boolean;
  enabled: boolean;
  config_fields: SkillConfigField[];
  config_values: Record<string, unknown>;
  docs_url?: string | null;
  category?: string | null;
}

export type SkillInstallSource = 'npm' | 'local';
