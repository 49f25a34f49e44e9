import type { SkillListItem } from '../../../types/skills';

/** A list item with plain defaults: installed, switched off, no settings. */
export function skill(id: string, extra: Partial<SkillListItem> = {}): SkillListItem {
  return {
    id,
    name: id,
    description: `${id} description`,
    icon: '🧩',
    source: 'custom',
    installed: true,
    enabled: false,
    config_fields: [],
    config_values: {},
    ...extra,
  };
}
