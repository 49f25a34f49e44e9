import type { NavigateToPage } from '../../types/pages';
import { PagePlaceholder } from '../PagePlaceholder';

export interface CronPageProps {
  onNavigateToPage: NavigateToPage;
}

export function CronPage(_props: CronPageProps) {
  return <PagePlaceholder page="cron" />;
}
