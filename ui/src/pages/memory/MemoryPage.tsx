import type { NavigateToPage } from '../../types/pages';
import { PagePlaceholder } from '../PagePlaceholder';

export interface MemoryPageProps {
  onNavigateToPage: NavigateToPage;
}

export function MemoryPage(_props: MemoryPageProps) {
  return <PagePlaceholder page="memory" />;
}
