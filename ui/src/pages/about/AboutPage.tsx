import { PagePlaceholder } from '../PagePlaceholder';

export interface AboutPageProps {
  useInnerScroll?: boolean;
}

export function AboutPage(_props: AboutPageProps) {
  return <PagePlaceholder page="about" />;
}
