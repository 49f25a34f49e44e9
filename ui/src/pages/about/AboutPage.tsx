import { cn } from '../../lib/cn';
import { AboutUpdateBanner } from './components/AboutUpdateBanner';
import { ClientInfoSection } from './components/ClientInfoSection';
import { useClientInfo } from './hooks/useClientInfo';

export interface AboutPageProps {
  useInnerScroll?: boolean;
}

/** The about page: its own update notice and the client information. */
export function AboutPage({ useInnerScroll = true }: AboutPageProps) {
  const info = useClientInfo();
  return (
    <div data-page="about" className={cn('space-y-6', useInnerScroll && 'h-full overflow-y-auto')}>
      <AboutUpdateBanner info={info} />
      <ClientInfoSection info={info} />
    </div>
  );
}
