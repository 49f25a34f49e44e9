import { PagePlaceholder } from '../PagePlaceholder';

export function MultimodalPage() {
  return <PagePlaceholder page="multimodal" />;
}
