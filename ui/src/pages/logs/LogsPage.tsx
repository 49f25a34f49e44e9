import type { NavigateToPage } from '../../types/pages';
import { PagePlaceholder } from '../PagePlaceholder';

export interface LogsPageProps {
  onNavigateToPage: NavigateToPage;
}

export function LogsPage(_props: LogsPageProps) {
  return <PagePlaceholder page="logs" />;
}
