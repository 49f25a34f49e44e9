import { PagePlaceholder } from '../PagePlaceholder';

/** Empty in the settings-window view, where the page stands alone. */
export interface SettingsPageProps {
  onEnvironmentChange?: () => void | Promise<void>;
  showAgentsNav?: boolean;
  onShowAgentsNavChange?: (show: boolean) => void;
}

export function SettingsPage(_props: SettingsPageProps) {
  return <PagePlaceholder page="settings" />;
}
