import { PagePlaceholder } from '../PagePlaceholder';

export function SecurityPage() {
  return <PagePlaceholder page="security" />;
}
