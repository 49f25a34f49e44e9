import type { RegisterBeforeLeave } from '../../types/pages';
import { PagePlaceholder } from '../PagePlaceholder';

export interface AgentsPageProps {
  registerBeforeLeave: RegisterBeforeLeave;
  onShowAgentsNavChange: (show: boolean) => void;
}

export function AgentsPage(_props: AgentsPageProps) {
  return <PagePlaceholder page="agents" />;
}
