import { Loader2, QrCode, Terminal } from 'lucide-react';

import { Button } from '../../../components/ui';
import { invoke } from '../../../lib/bridge';
import { errorText } from '../../../lib/errors';
import type { ChannelPluginKind } from '../../../types/channels';
import {
  WHATSAPP_LOGGED_IN,
  WIZARDS,
  pollWhatsAppLogin,
  sleep,
  type ChannelTestResult,
} from '../channelActions';
import type { ChannelSlotContext } from '../slotContext';

type WizardChannel = keyof typeof WIZARDS;

const PLUGIN_OF: Partial<Record<WizardChannel, ChannelPluginKind>> = { qqbot: 'qqbot', dingtalk: 'dingtalk' };

/** Opens the channel's wizard in a terminal window; WhatsApp is then watched by its poll. */
export async function launchWizard(context: ChannelSlotContext, channel: WizardChannel): Promise<void> {
  const texts = WIZARDS[channel];
  const { setLoginBusy, setBanner, refreshPlugin, reloadAndReselect } = context;
  setLoginBusy(channel);
  setBanner({ success: true, message: texts.started, error: null });
  try {
    await invoke<string>('start_channel_login', { channelType: channel });
  } catch (error) {
    setLoginBusy(null);
    setBanner({ success: false, message: texts.failed, error: errorText(error) });
    return;
  }
  const plugin = PLUGIN_OF[channel];
  if (plugin) {
    await refreshPlugin(plugin);
    setLoginBusy(null);
    return;
  }
  await pollWhatsAppLogin({
    test: () => invoke<ChannelTestResult>('test_channel', { channelType: 'whatsapp', accountId: null }),
    onLoggedIn: async () => {
      setLoginBusy(null);
      await reloadAndReselect('whatsapp');
      setBanner({ success: true, message: WHATSAPP_LOGGED_IN, error: null });
    },
    onGiveUp: () => setLoginBusy((current) => (current === 'whatsapp' ? null : current)),
    sleep,
    now: Date.now,
  });
}

function WizardCard({ context, channel }: { context: ChannelSlotContext; channel: WizardChannel }) {
  const texts = WIZARDS[channel];
  const plugin = PLUGIN_OF[channel];
  const busy = context.loginBusy === channel;
  const disabled = context.loginBusy !== null || Boolean(plugin && context.pluginInstalling[plugin]);
  const Icon = channel === 'whatsapp' ? QrCode : Terminal;
  return (
    <section aria-label={texts.title} className="rounded-xl border border-border-secondary bg-card p-4">
      <h3 className="flex items-center gap-2 text-sm font-semibold text-text-primary">
        <Icon className="h-4 w-4" aria-hidden="true" />
        {texts.title}
      </h3>
      <p className="mt-1 text-xs text-text-secondary">{texts.text}</p>
      <Button className="mt-3" disabled={disabled} onClick={() => void launchWizard(context, channel)}>
        {busy && <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />}
        {busy ? texts.busyButton : texts.button}
      </Button>
    </section>
  );
}

export const QqbotWizardCard = ({ context }: { context: ChannelSlotContext }) => <WizardCard context={context} channel="qqbot" />;
export const DingtalkWizardCard = ({ context }: { context: ChannelSlotContext }) => <WizardCard context={context} channel="dingtalk" />;
export const WhatsappLoginCard = ({ context }: { context: ChannelSlotContext }) => <WizardCard context={context} channel="whatsapp" />;
