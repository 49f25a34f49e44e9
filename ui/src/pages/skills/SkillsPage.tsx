import type { RegisterBeforeLeave } from '../../types/pages';
import { PagePlaceholder } from '../PagePlaceholder';

export interface SkillsPageProps {
  onOpenLogs: () => void;
  registerBeforeLeave: RegisterBeforeLeave;
}

export function SkillsPage(_props: SkillsPageProps) {
  return <PagePlaceholder page="skills" />;
}
