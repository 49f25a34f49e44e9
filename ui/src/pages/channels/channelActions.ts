// The channel actions of the page that need no React: which account an action targets, when
// the pairing cards show, the wizard texts, and the WhatsApp login poll.
import type { ChannelBanner } from '../../types/channels';
import type { AccountCard, FormValues } from './channelForm';
import { CHANNEL_SCHEMAS } from './schema';

/** What the credential test and the pairing approval answer. */
export interface ChannelTestResult {
  success: boolean;
  channel: string;
  message: string;
  error: string | null;
}

export const WEIXIN_ID = 'openclaw-weixin';
export const ALL_CHANNEL_IDS: readonly string[] = Object.keys(CHANNEL_SCHEMAS);

function hasAccountFields(channelId: string): boolean {
  return (CHANNEL_SCHEMAS[channelId]?.accountFields.length ?? 0) > 0;
}

/** The account an action targets: the selected one, else the default; null for channels
 *  without account fields or when neither is set. */
export function actionAccount(channelId: string, selectedAccount: string, defaultAccount: string): string | null {
  if (!hasAccountFields(channelId)) return null;
  return selectedAccount || defaultAccount || null;
}

/** True when the channel's direct messages wait for pairing codes. */
export function isPairingMode(
  channelId: string,
  form: FormValues,
  accounts: AccountCard[],
  selectedAccount: string,
): boolean {
  const schema = CHANNEL_SCHEMAS[channelId];
  if (!schema || channelId === WEIXIN_ID) return false;
  const hasPolicy = [...schema.channelFields, ...schema.accountFields].some((field) => field.key === 'dmPolicy');
  if (!hasPolicy) return false;
  let policy = form.dmPolicy ?? '';
  if (schema.accountFields.length > 0) {
    const accountPolicy = accounts.find((card) => card.id === selectedAccount)?.values.dmPolicy ?? '';
    if (accountPolicy.trim() !== '') policy = accountPolicy;
  }
  return policy.trim().toLowerCase() === 'pairing';
}

/** The hint under the pairing card's button. */
export function pairingCommandHint(channelId: string, account: string | null, withAccount: boolean): string {
  const accountPart = withAccount ? ` --account ${account ?? '<account-id>'}` : '';
  return `openclaw pairing approve --channel ${channelId}${accountPart} <code>`;
}

export interface WizardText {
  title: string;
  text: string;
  button: string;
  busyButton: string;
  started: string;
  failed: string;
}

export const WIZARDS: Record<'qqbot' | 'dingtalk' | 'whatsapp', WizardText> = {
  qqbot: {
    title: '配置向导',
    text: '上游 QQ Bot 推荐先安装插件，再通过 `openclaw channels add --channel qqbot` 走交互式向导，填写 AppID / AppSecret。',
    button: '打开配置向导',
    busyButton: '启动中...',
    started: '已启动 QQ Bot 配置向导，请在弹出的终端中按上游流程填写 AppID / AppSecret。',
    failed: '启动 QQ Bot 配置向导失败',
  },
  dingtalk: {
    title: '社区插件配置向导',
    text: '钉钉在上游主线中以社区插件形式提供，当前采用 `@pellandor/ddingtalk`。点击后会在新终端中先安装插件，再打开 `openclaw channels add --channel dingtalk` 交互式配置向导。',
    button: '打开配置向导',
    busyButton: '启动中...',
    started: '已启动钉钉配置向导，请在弹出的终端中完成社区插件安装与渠道配置。',
    failed: '启动钉钉配置向导失败',
  },
  whatsapp: {
    title: '扫码登录',
    text: 'WhatsApp 凭证通过扫码建立，本页不直接编辑登录态。点击下方按钮后，在弹出的终端中扫描二维码即可。',
    button: '开始扫码登录',
    busyButton: '等待扫码中...',
    started: '已启动扫码登录，请在弹出的终端中完成扫码。',
    failed: '启动 WhatsApp 登录失败',
  },
};

export const WHATSAPP_LOGGED_IN = 'WhatsApp 登录成功，配置状态已刷新。';
export const POLL_INTERVAL_MS = 3000;
export const POLL_DURATION_MS = 60000;

export interface WhatsAppPollDeps {
  test: () => Promise<ChannelTestResult>;
  /** Called once with the first passing result. */
  onLoggedIn: () => Promise<void> | void;
  /** Called when the time is up without a passing result. */
  onGiveUp: () => void;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
}

/** Tests WhatsApp 3 s after each answer (never two calls at once) until one passes or 60 s
 *  have gone by; failed calls are ignored. */
export async function pollWhatsAppLogin(deps: WhatsAppPollDeps): Promise<boolean> {
  const deadline = deps.now() + POLL_DURATION_MS;
  for (;;) {
    await deps.sleep(POLL_INTERVAL_MS);
    if (deps.now() >= deadline) break;
    try {
      const result = await deps.test();
      if (result.success) {
        await deps.onLoggedIn();
        return true;
      }
    } catch {
      // A failed call is just another try.
    }
  }
  deps.onGiveUp();
  return false;
}

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function resultBanner(result: ChannelTestResult): ChannelBanner {
  return { success: result.success, message: result.message, error: result.error };
}
