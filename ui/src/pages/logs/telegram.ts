import { cutText } from './display';
import type { RawLogEntry } from './rawEntries';

export const TELEGRAM_WINDOW = 800;

export interface TelegramFinding {
  id: string;
  title: string;
  description: string;
  tone: 'error' | 'warn' | 'info';
  /** The entry's first non-blank line, cut to 180 characters; none for the started providers. */
  evidence: string | null;
}

export interface TelegramSummary {
  findings: TelegramFinding[];
  /** The smaller of the page's entry count and 800. */
  windowCount: number;
}

interface Rule {
  id: string;
  title: string;
  description: string;
  tone: TelegramFinding['tone'];
  test: (lower: string) => boolean;
}

const RULES: Rule[] = [
  {
    id: 'telegram-config-error',
    title: 'Telegram 配置校验失败',
    description: '这说明服务启动前就被配置拦住了，当前配置不会真正生效。优先修掉这里，再看群聊链路。',
    tone: 'error',
    test: (t) => t.includes('channels.telegram') && t.includes('invalid config'),
  },
  {
    id: 'telegram-group-not-allowed',
    title: '最近一次群消息被权限规则拦截',
    description:
      '消息已经进入 Telegram 处理链路，但被 groupPolicy / groupAllowFrom / groups 配置拦住了。这个更像群权限问题，不是模型或服务没起来。',
    tone: 'error',
    test: (t) =>
      (t.includes('skipping group message') && t.includes('not-allowed')) ||
      t.includes('group allowfrom override') ||
      t.includes('grouppolicy: allowlist') ||
      t.includes('group policy: allowlist'),
  },
  {
    id: 'telegram-no-mention',
    title: '最近一次群消息没有被识别成有效 @',
    description:
      '消息已经进来了，但系统没有把这条消息认成“在叫这个机器人”。最常见的情况是 Telegram 那边还没放开群消息：打开 @BotFather，发送 /setprivacy，选中当前 Bot 后点 Disable；然后把 Bot 从目标群踢出再重新拉回，或直接设成管理员。',
    tone: 'warn',
    test: (t) => t.includes('skipping group message') && t.includes('no-mention'),
  },
  {
    id: 'telegram-config-hot-reload',
    title: '检测到 Telegram 配置已热更新',
    description: '改完配置后，这条日志可以直接证明运行中的 OpenClaw 已经重新加载了 Telegram 相关字段。',
    tone: 'info',
    test: (t) => t.includes('config hot reload applied') && t.includes('channels.telegram'),
  },
];

const PROVIDER_STARTED = /\[telegram\]\s+\[([^\]]+)\]\s+starting provider\s+\(@([^)]+)\)/gi;
const MAX_FINDINGS = 4;

function firstLine(text: string): string {
  return text.split('\n').find((line) => line.trim() !== '')?.trim() ?? '';
}

/** What the runtime log's Telegram lines say, from the page's last 800 entries; null without any. */
export function telegramSummary(entries: RawLogEntry[]): TelegramSummary | null {
  const window = entries.slice(-TELEGRAM_WINDOW);
  const relevant = window
    .map((entry) => ({ entry, lower: entry.text.toLowerCase() }))
    .filter(({ lower }) => lower.includes('[telegram]') || lower.includes('channels.telegram'));
  if (relevant.length === 0) return null;

  const findings: TelegramFinding[] = [];
  for (const rule of RULES) {
    const latest = [...relevant].reverse().find(({ lower }) => rule.test(lower));
    if (latest) {
      findings.push({
        id: rule.id,
        title: rule.title,
        description: rule.description,
        tone: rule.tone,
        evidence: cutText(firstLine(latest.entry.text), 180),
      });
    }
  }
  const providers: string[] = [];
  for (const { entry } of relevant) {
    for (const match of entry.text.matchAll(PROVIDER_STARTED)) {
      const name = `[${match[1]}] (@${match[2]})`;
      if (!providers.includes(name)) providers.push(name);
    }
  }
  if (providers.length > 0) {
    findings.push({
      id: 'telegram-provider-started',
      title: 'Telegram 账号已启动',
      description:
        `最近看到 ${providers.length} 个 Telegram provider 成功启动：` +
        providers.slice(0, 4).join('、') +
        (providers.length > 4 ? ' 等' : '') +
        '。',
      tone: 'info',
      evidence: null,
    });
  }
  return { findings: findings.slice(0, MAX_FINDINGS), windowCount: Math.min(entries.length, TELEGRAM_WINDOW) };
}
