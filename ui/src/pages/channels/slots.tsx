// The places of the channels page that other features fill: the channel cards (QR and wizard
// cards), the pairing cards, the test card under the banner and the footer's test button.
// Each feature adds its entry to CHANNEL_SLOTS; an empty list renders nothing.
import type { ComponentType } from 'react';

import { ALL_CHANNEL_IDS, WEIXIN_ID } from './channelActions';
import { CredentialTestButton, CredentialTestCard } from './components/CredentialTest';
import { PairingCard } from './components/PairingCard';
import { WEIXIN_CHANNEL_ID, WeixinQrLoginCard } from './components/WeixinQrLogin';
import { DingtalkWizardCard, QqbotWizardCard, WhatsappLoginCard } from './components/WizardCards';
import { FeishuQrCard } from './components/FeishuQrCard';
import type { ChannelSlotContext } from './slotContext';

export type ChannelSlotName = 'channelCards' | 'pairingCards' | 'testCard' | 'footerAction';

export interface ChannelSlotEntry {
  /** Channel ids the entry shows for. */
  channels: readonly string[];
  Component: ComponentType<{ context: ChannelSlotContext }>;
}

export const CHANNEL_SLOTS: Record<ChannelSlotName, ChannelSlotEntry[]> = {
  channelCards: [
    { channels: ['feishu'], Component: FeishuQrCard },
    { channels: [WEIXIN_CHANNEL_ID], Component: WeixinQrLoginCard },
    { channels: ['qqbot'], Component: QqbotWizardCard },
    { channels: ['dingtalk'], Component: DingtalkWizardCard },
    { channels: ['whatsapp'], Component: WhatsappLoginCard },
  ],
  pairingCards: [{ channels: ALL_CHANNEL_IDS.filter((id) => id !== WEIXIN_ID), Component: PairingCard }],
  testCard: [{ channels: ALL_CHANNEL_IDS, Component: CredentialTestCard }],
  footerAction: [{ channels: ALL_CHANNEL_IDS, Component: CredentialTestButton }],
};

/** The entries of one place for the selected channel. */
export function ChannelSlot({ name, context }: { name: ChannelSlotName; context: ChannelSlotContext }) {
  const entries = CHANNEL_SLOTS[name].filter((entry) => entry.channels.includes(context.record.id));
  return (
    <>
      {entries.map(({ Component }, index) => (
        <Component key={index} context={context} />
      ))}
    </>
  );
}
