import type { RegisterBeforeLeave } from '../../types/pages';
import { PagePlaceholder } from '../PagePlaceholder';

export interface ChannelsPageProps {
  registerBeforeLeave: RegisterBeforeLeave;
}

export function ChannelsPage(_props: ChannelsPageProps) {
  return <PagePlaceholder page="channels" />;
}
