import type { RegisterBeforeLeave } from '../../types/pages';
import { PagePlaceholder } from '../PagePlaceholder';

export interface AiPageProps {
  registerBeforeLeave: RegisterBeforeLeave;
}

export function AiPage(_props: AiPageProps) {
  return <PagePlaceholder page="ai" />;
}
