// What the channels page hands to every slot: the selected channel's record and edits, and the
// page's actions. Its own module so the cards the slots list can import it without a circle.
import type { Dispatch, SetStateAction } from 'react';

import type { ChannelBanner, ChannelConfig, ChannelPluginKind, ChannelPluginStatus } from '../../types/channels';
import type { AccountCard, FormValues, summarizeError } from './channelForm';

export type ChannelSelectionEvent =
  | { kind: 'channel-selected'; channelId: string }
  | { kind: 'account-changed'; channelId: string; accountId: string }
  | { kind: 'account-list-changed'; channelId: string; accountIds: string[] };

/** What every slot receives from the page. */
export interface ChannelSlotContext {
  record: ChannelConfig;
  /** The channel fields' texts as edited (single-account channels keep all fields here). */
  form: FormValues;
  accounts: AccountCard[];
  selectedAccount: string;
  defaultAccount: string;
  hasUnsavedEdits: () => boolean;
  /** The channel whose login, wizard or QR start runs, or null. */
  loginBusy: string | null;
  setLoginBusy: Dispatch<SetStateAction<string | null>>;
  /** Lists again and re-selects the current channel, or `channelId` when given. */
  reloadAndReselect: (channelId?: string) => Promise<void>;
  pluginStatuses: Partial<Record<ChannelPluginKind, ChannelPluginStatus | null>>;
  /** True for a plugin whose install runs. */
  pluginInstalling: Partial<Record<ChannelPluginKind, boolean>>;
  refreshPlugin: (kind: ChannelPluginKind) => Promise<void>;
  setBanner: (banner: ChannelBanner | null) => void;
  summarizeError: typeof summarizeError;
  /** Subscribes to selection changes; returns the unsubscribe function. */
  onSelection: (listener: (event: ChannelSelectionEvent) => void) => () => void;
}
