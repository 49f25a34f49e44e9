// The channels page's field schema: for each channel its name, icon, note, page order and
// the fields of its channel object and of its account cards. The core does not read it;
// members it does not name survive a save untouched.
import {
  Apple,
  Bot,
  Hash,
  MessageCircle,
  MessageSquare,
  MessagesSquare,
  Phone,
  Send,
  Zap,
  type LucideIcon,
} from 'lucide-react';

export type FieldType = 'text' | 'password' | 'select' | 'list' | 'json';
export type FieldSection = 'credentials' | 'access' | 'delivery' | 'advanced';

export interface FieldOption {
  value: string;
  label: string;
}

export interface FieldCondition {
  /** The sibling field whose value decides. */
  key: string;
  /** The value the sibling counts as when blank. */
  fallback: string;
  equals: string;
}

export interface ChannelField {
  key: string;
  type: FieldType;
  label: string;
  section?: FieldSection;
  defaultValue?: string;
  options?: FieldOption[];
  required?: boolean;
  placeholder?: string;
  description?: string;
  showWhen?: FieldCondition;
}

export interface ChannelSchema {
  name: string;
  icon: LucideIcon;
  note: string;
  order: number;
  accountDescription?: string;
  channelFields: ChannelField[];
  accountFields: ChannelField[];
}

export const DM_POLICY_OPTIONS: FieldOption[] = [
  { value: 'pairing', label: '配对模式' },
  { value: 'allowlist', label: '白名单' },
  { value: 'open', label: '开放模式' },
  { value: 'disabled', label: '禁用' },
];

export const GROUP_POLICY_OPTIONS: FieldOption[] = [
  { value: 'allowlist', label: '白名单' },
  { value: 'open', label: '开放' },
  { value: 'disabled', label: '禁用' },
];

export const YES_NO_OPTIONS: FieldOption[] = [
  { value: 'true', label: '是' },
  { value: 'false', label: '否' },
];

export const ACCOUNT_STATE_OPTIONS: FieldOption[] = [
  { value: 'true', label: '启用' },
  { value: 'false', label: '停用' },
];

export const SECTIONS: Record<FieldSection, { title: string; description: string }> = {
  credentials: {
    title: '默认配置',
    description: '设置该渠道的公共默认值。配置了多账号后，账号卡片里的同名字段会优先覆盖。',
  },
  access: { title: '访问策略', description: '配置私聊、群聊以及允许访问的用户或群组范围。' },
  delivery: { title: '默认投递', description: '用于 CLI 默认发送目标。' },
  advanced: { title: '高级选项', description: '保留少量高频的高级配置，其余高级字段继续保留在 openclaw.json。' },
};

export const SECTION_ORDER: FieldSection[] = ['credentials', 'access', 'delivery', 'advanced'];

const LOCAL_PROXY = 'http://127.0.0.1:7890';

const dmPolicy = (defaultValue = 'pairing'): ChannelField => ({
  key: 'dmPolicy',
  type: 'select',
  section: 'access',
  defaultValue,
  options: DM_POLICY_OPTIONS,
  label: '私聊策略',
});

const groupPolicy = (label = '群聊策略'): ChannelField => ({
  key: 'groupPolicy',
  type: 'select',
  section: 'access',
  defaultValue: 'allowlist',
  options: GROUP_POLICY_OPTIONS,
  label,
});

const accountName = (placeholder: string, label = '账号名称'): ChannelField => ({
  key: 'name',
  type: 'text',
  label,
  placeholder,
});

const accountEnabled: ChannelField = {
  key: 'enabled',
  type: 'select',
  defaultValue: 'true',
  options: ACCOUNT_STATE_OPTIONS,
  label: '账号状态',
};

const feishuWebhook: FieldCondition = { key: 'connectionMode', fallback: 'websocket', equals: 'webhook' };

export const CHANNEL_SCHEMAS: Record<string, ChannelSchema> = {
  feishu: {
    name: '飞书 / Lark',
    icon: MessageSquare,
    order: 1,
    note: '对齐上游 Feishu/Lark 配置。账号凭证统一放在账号卡片里，渠道规则单独管理。',
    accountDescription:
      '适合一个网关接入多个飞书应用。默认会提供一个 `default` 账号，需要更多账号时再继续新增。',
    channelFields: [
      dmPolicy(),
      {
        key: 'allowFrom',
        type: 'list',
        section: 'access',
        label: '允许私聊用户 Open ID',
        placeholder: 'ou_xxx, ou_yyy',
        description: '多个值用逗号或换行分隔。',
      },
      groupPolicy(),
      {
        key: 'groupAllowFrom',
        type: 'list',
        section: 'access',
        label: '允许的群聊 Chat ID',
        placeholder: 'oc_xxx, oc_yyy',
        description: '用于 allowlist 模式，填写群聊 chat_id，例如 oc_xxx。这里不是群成员 open_id。',
      },
      {
        key: 'groups',
        type: 'json',
        section: 'access',
        label: '群聊规则',
        description:
          '按 OpenClaw 的 channels.feishu.groups 结构管理群规则，可配置群 chat_id、requireMention、enabled 与每群 allowFrom。',
      },
      {
        key: 'requireMention',
        type: 'select',
        section: 'access',
        defaultValue: 'true',
        options: YES_NO_OPTIONS,
        label: '群聊必须 @ 提及',
      },
      {
        key: 'defaultTo',
        type: 'text',
        section: 'delivery',
        label: '默认发送目标',
        placeholder: 'ou_xxx 或 oc_xxx',
        description: '用于 CLI 默认投递目标。',
      },
    ],
    accountFields: [
      accountName('例如 主客服号、海外销售号'),
      accountEnabled,
      { key: 'appId', type: 'text', required: true, label: 'App ID', placeholder: 'cli_xxx' },
      { key: 'appSecret', type: 'password', required: true, label: 'App Secret', placeholder: '飞书应用密钥' },
      {
        key: 'connectionMode',
        type: 'select',
        defaultValue: 'websocket',
        options: [
          { value: 'websocket', label: 'WebSocket' },
          { value: 'webhook', label: 'Webhook' },
        ],
        label: '连接模式',
      },
      {
        key: 'domain',
        type: 'select',
        defaultValue: 'feishu',
        options: [
          { value: 'feishu', label: '国内 (open.feishu.cn)' },
          { value: 'lark', label: '海外 (open.larksuite.com)' },
        ],
        label: '部署区域',
      },
      {
        key: 'verificationToken',
        type: 'password',
        label: 'Verification Token',
        placeholder: 'Webhook 模式需要',
        showWhen: feishuWebhook,
      },
      { key: 'encryptKey', type: 'password', label: 'Encrypt Key', placeholder: 'Webhook 模式需要', showWhen: feishuWebhook },
      { key: 'webhookPath', type: 'text', label: 'Webhook Path', placeholder: '/feishu/events', showWhen: feishuWebhook },
    ],
  },
  'openclaw-weixin': {
    name: '微信',
    icon: MessageCircle,
    order: 2,
    note: '对齐上游 openclaw-weixin 外部插件。微信账号只能通过扫码新增；这里主要管理显示名称、私聊策略和插件状态。',
    accountDescription:
      '微信账号 ID 由扫码后的真实 bot_id 决定，不能手动新增。这里主要管理显示名称和账号级覆盖配置；旧账号如果不用了，直接删除即可。',
    channelFields: [
      dmPolicy(),
      {
        key: 'allowFrom',
        type: 'list',
        section: 'access',
        label: '允许私聊联系人',
        placeholder: 'wxid_xxx, wxid_yyy',
        description: '多个值用逗号或换行分隔；建议填写插件实际识别到的联系人 ID。',
      },
      {
        key: 'defaultTo',
        type: 'text',
        section: 'delivery',
        label: '默认发送目标',
        placeholder: 'wxid_xxx',
        description: '用于 CLI 默认投递目标；留空则按运行时路由处理。',
      },
    ],
    accountFields: [
      accountName('例如 主微信、客服微信、测试微信', '显示名称'),
      accountEnabled,
      {
        key: 'allowFrom',
        type: 'list',
        label: '允许私聊联系人',
        placeholder: 'wxid_xxx, wxid_yyy',
        description: '仅对当前账号生效；留空则继承上方默认配置。',
      },
      {
        key: 'defaultTo',
        type: 'text',
        label: '默认发送目标',
        placeholder: 'wxid_xxx',
        description: '仅对当前账号生效；留空则继承上方默认配置。',
      },
    ],
  },
  telegram: {
    name: 'Telegram',
    icon: Send,
    order: 3,
    note: 'Telegram 的 Bot 凭证统一放在账号卡片里。要是私聊正常、群里 @ 机器人没反应，先去 @BotFather 关闭群消息限制，再把机器人重新拉回群里测试。',
    accountDescription:
      '适合一个网关挂多个 Telegram Bot。默认会提供一个 `default` Bot 账号，再按需新增。如果你准备在群里靠 @ 来区分多个机器人，建议先去 @BotFather 关闭群消息限制，再把机器人重新拉回目标群。',
    channelFields: [
      dmPolicy(),
      {
        key: 'allowFrom',
        type: 'list',
        section: 'access',
        label: '允许私聊用户 ID',
        placeholder: '8734062810, 745123456',
        description: '建议填写纯数字 Telegram 用户 ID。',
      },
      groupPolicy(),
      {
        key: 'groupAllowFrom',
        type: 'list',
        section: 'access',
        label: '群聊允许用户 ID',
        placeholder: '8734062810, 745123456',
        description: '这里填写群里哪些用户可以触发机器人，不是群聊 ID。',
      },
      {
        key: 'groups',
        type: 'json',
        section: 'access',
        label: '群 / 话题规则',
        description:
          '这里填群聊 ID 和话题规则。群聊 ID 放这里，不放到 groupAllowFrom。要是已经配了群聊 ID，但群里 @ 机器人还是没反应，先去 @BotFather 关闭群消息限制。',
      },
      {
        key: 'defaultTo',
        type: 'text',
        section: 'delivery',
        label: '默认发送目标',
        placeholder: '8734062810',
        description: '主动发送时的默认目标。支持私聊用户 ID、群聊 ID，或 chatId:topic:42。',
      },
      {
        key: 'proxy',
        type: 'text',
        section: 'advanced',
        label: '代理地址',
        placeholder: LOCAL_PROXY,
        description: '对应上游 channels.telegram.accounts.<id>.proxy，用于 Telegram API 请求代理。',
      },
    ],
    accountFields: [
      accountName('例如 主号、通知号'),
      accountEnabled,
      { key: 'botToken', type: 'password', required: true, label: 'Bot Token', placeholder: '从 @BotFather 获取' },
    ],
  },
  whatsapp: {
    name: 'WhatsApp',
    icon: Phone,
    order: 4,
    note: 'WhatsApp 凭证主要通过扫码登录建立，页面负责访问策略、默认投递和账号目录映射。',
    accountDescription: '如果要让不同代理接不同 WhatsApp 账号，可在这里为每个登录态分配独立账号 ID。',
    channelFields: [
      dmPolicy(),
      {
        key: 'allowFrom',
        type: 'list',
        section: 'access',
        label: '允许私聊号码',
        placeholder: '+8613800138000, +447700900123',
        description: '建议使用 E.164 电话格式。',
      },
      groupPolicy(),
      {
        key: 'groupAllowFrom',
        type: 'list',
        section: 'access',
        label: '群聊允许号码',
        placeholder: '+8613800138000',
        description: '这里填写群里哪些号码可以触发机器人，不是群组 JID。',
      },
      {
        key: 'groups',
        type: 'json',
        section: 'access',
        label: '群规则',
        description: '按 OpenClaw 的 channels.whatsapp.groups 管理群 JID 与每群 requireMention。',
      },
      {
        key: 'selfChatMode',
        type: 'select',
        section: 'advanced',
        defaultValue: 'false',
        options: YES_NO_OPTIONS,
        label: '同号自聊模式',
      },
      {
        key: 'defaultTo',
        type: 'text',
        section: 'delivery',
        label: '默认发送目标',
        placeholder: '+8613800138000 或群组 JID',
      },
    ],
    accountFields: [
      accountName('例如 个人号、业务号'),
      accountEnabled,
      {
        key: 'authDir',
        type: 'text',
        label: 'Auth 目录',
        placeholder: '~/.openclaw/whatsapp-work',
        description: '用于区分不同 WhatsApp 登录态目录。',
      },
    ],
  },
  qqbot: {
    name: 'QQ Bot',
    icon: Bot,
    order: 5,
    note: '对齐上游 QQ Bot 字段，使用 appId + clientSecret。',
    channelFields: [
      { key: 'appId', type: 'text', section: 'credentials', required: true, label: 'App ID', placeholder: 'QQ 机器人 AppID' },
      {
        key: 'clientSecret',
        type: 'password',
        section: 'credentials',
        required: true,
        label: 'Client Secret',
        placeholder: 'QQ 机器人 AppSecret',
      },
      groupPolicy(),
      {
        key: 'groupAllowFrom',
        type: 'list',
        section: 'access',
        label: '群内允许成员 OpenID',
        placeholder: 'member_openid',
        description: '这里填写群里哪些成员可以触发机器人，不是群 OpenID。',
      },
      {
        key: 'groups',
        type: 'json',
        section: 'access',
        label: '群规则',
        description: '按 OpenClaw 的 channels.qqbot.groups 管理群 OpenID 与每群 requireMention。',
      },
      {
        key: 'defaultTo',
        type: 'text',
        section: 'delivery',
        label: '默认发送目标',
        placeholder: 'qqbot:c2c:OPENID',
        description: '例如 `qqbot:c2c:OPENID`、`qqbot:group:GROUP_OPENID`。',
      },
    ],
    accountFields: [],
  },
  slack: {
    name: 'Slack',
    icon: Hash,
    order: 6,
    note: '对齐上游 Slack 配置，工作区凭证统一放在账号卡片里。',
    accountDescription: '每个账号通常对应一个 Slack 应用或工作区。默认会提供一个 `default` 账号。',
    channelFields: [
      dmPolicy(),
      { key: 'allowFrom', type: 'list', section: 'access', label: '允许私聊用户 ID', placeholder: 'U0123456789' },
      groupPolicy('频道策略'),
      {
        key: 'requireMention',
        type: 'select',
        section: 'access',
        defaultValue: 'true',
        options: YES_NO_OPTIONS,
        label: '默认频道必须 @ 提及',
        description: '作为默认值使用；更细的频道 allow / users / requireMention 请写到下面的 channels JSON。',
      },
      {
        key: 'channels',
        type: 'json',
        section: 'access',
        label: '频道规则',
        description: '按 OpenClaw 的 channels.slack.channels 管理频道 ID、requireMention、allowBots 与频道 users。',
      },
      { key: 'defaultTo', type: 'text', section: 'delivery', label: '默认发送目标', placeholder: 'C0123456789' },
    ],
    accountFields: [
      accountName('例如 客服工作区、研发工作区'),
      accountEnabled,
      {
        key: 'mode',
        type: 'select',
        defaultValue: 'socket',
        options: [
          { value: 'socket', label: 'Socket Mode' },
          { value: 'http', label: 'HTTP Request URL' },
        ],
        label: '连接模式',
      },
      { key: 'botToken', type: 'password', required: true, label: 'Bot Token', placeholder: 'xoxb-...' },
      {
        key: 'appToken',
        type: 'password',
        label: 'App Token',
        placeholder: 'Socket Mode 需要',
        showWhen: { key: 'mode', fallback: 'socket', equals: 'socket' },
      },
      {
        key: 'signingSecret',
        type: 'password',
        label: 'Signing Secret',
        placeholder: 'HTTP 模式需要',
        showWhen: { key: 'mode', fallback: 'socket', equals: 'http' },
      },
    ],
  },
  discord: {
    name: 'Discord',
    icon: MessagesSquare,
    order: 7,
    note: '对齐上游 Discord 配置，Bot 凭证统一放在账号卡片里。',
    accountDescription: '如果你有多个 Discord Bot，可以在这里分别维护。默认会先提供一个 `default` 账号。',
    channelFields: [
      dmPolicy(),
      { key: 'allowFrom', type: 'list', section: 'access', label: '允许私聊用户 ID', placeholder: '123456789012345678' },
      groupPolicy('Guild / Channel 策略'),
      {
        key: 'guilds',
        type: 'json',
        section: 'access',
        label: 'Guild 规则',
        description: '按 OpenClaw 的 channels.discord.guilds 管理 guild、users / roles 与子频道规则。',
      },
      { key: 'defaultTo', type: 'text', section: 'delivery', label: '默认发送目标', placeholder: '123456789012345678' },
      {
        key: 'proxy',
        type: 'text',
        section: 'advanced',
        label: '代理地址',
        placeholder: LOCAL_PROXY,
        description: '对应上游 channels.discord.accounts.<id>.proxy，用于 Discord Gateway 与 API 请求代理。',
      },
    ],
    accountFields: [
      accountName('例如 主机器人、社区机器人'),
      accountEnabled,
      { key: 'token', type: 'password', required: true, label: 'Bot Token', placeholder: 'Discord Bot Token' },
    ],
  },
  imessage: {
    name: 'iMessage',
    icon: Apple,
    order: 8,
    note: '仅适用于 macOS，运行环境凭证统一放在账号卡片里。',
    accountDescription: '适合把不同的 iMessage 运行环境映射成不同账号。默认会先提供一个 `default` 账号。',
    channelFields: [
      dmPolicy(),
      { key: 'allowFrom', type: 'list', section: 'access', label: '允许私聊目标', placeholder: '+8613800138000' },
      groupPolicy(),
      {
        key: 'groupAllowFrom',
        type: 'list',
        section: 'access',
        label: '群聊允许目标',
        placeholder: '+8613800138000',
        description: '这里填写群里哪些联系人可以触发机器人，不是群 chat_id。',
      },
      {
        key: 'groups',
        type: 'json',
        section: 'access',
        label: '群规则',
        description: '按 OpenClaw 的 channels.imessage.groups 管理 group chat_id 与每群 requireMention。',
      },
      { key: 'defaultTo', type: 'text', section: 'delivery', label: '默认发送目标', placeholder: '+8613800138000' },
    ],
    accountFields: [
      accountName('例如 本机 Messages、远程 bot 用户'),
      accountEnabled,
      { key: 'cliPath', type: 'text', label: 'imsg CLI 路径', placeholder: 'imsg 或 /opt/homebrew/bin/imsg' },
      { key: 'dbPath', type: 'text', label: 'Messages DB 路径', placeholder: '~/Library/Messages/chat.db' },
      { key: 'remoteHost', type: 'text', label: '远程主机', placeholder: 'bot@mac-mini.local' },
      {
        key: 'service',
        type: 'select',
        defaultValue: 'auto',
        options: [
          { value: 'auto', label: '自动' },
          { value: 'imessage', label: 'iMessage' },
          { value: 'sms', label: 'SMS' },
        ],
        label: '默认服务',
      },
      { key: 'region', type: 'text', label: '区域', placeholder: 'CN、US' },
    ],
  },
  dingtalk: {
    name: '钉钉',
    icon: Zap,
    order: 9,
    note: '按上游社区插件 `@pellandor/ddingtalk` 接入。支持 Stream 模式企业机器人，先安装插件再打开配置向导。',
    channelFields: [
      {
        key: 'clientId',
        type: 'text',
        section: 'credentials',
        label: 'Client ID / App Key',
        placeholder: '钉钉应用 App Key',
      },
      {
        key: 'clientSecret',
        type: 'password',
        section: 'credentials',
        label: 'Client Secret / App Secret',
        placeholder: '钉钉应用 App Secret',
      },
      dmPolicy('allowlist'),
      {
        key: 'allowFrom',
        type: 'list',
        section: 'access',
        label: '允许私聊用户',
        placeholder: 'user001, user002',
        description: '多个值用逗号或换行分隔。',
      },
      groupPolicy(),
      { key: 'groupAllowFrom', type: 'list', section: 'access', label: '允许群聊会话', placeholder: 'chat001, chat002' },
      {
        key: 'webhookUrl',
        type: 'text',
        section: 'advanced',
        label: 'Webhook URL',
        placeholder: 'https://oapi.dingtalk.com/robot/send?access_token=xxx',
      },
      { key: 'webhookSecret', type: 'password', section: 'advanced', label: 'Webhook Secret', placeholder: 'SECxxx' },
    ],
    accountFields: [],
  },
};

/** The page order of a channel type; types without an entry sort last. */
export function pageOrder(channelType: string): number {
  return CHANNEL_SCHEMAS[channelType]?.order ?? 999;
}

/** The channel's page name, or its type when it has no entry. */
export function channelName(channelType: string): string {
  return CHANNEL_SCHEMAS[channelType]?.name ?? channelType;
}
