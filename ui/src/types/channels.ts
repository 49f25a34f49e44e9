// Records of the messaging channels as the core sends them.

/** The answer of the four plugin checks; `bound_account_ids` only for WeChat. */
export interface ChannelPluginStatus {
  installed: boolean;
  version: string | null;
  plugin_name: string | null;
  bound_account_ids?: string[];
}

export type ChannelPluginKind = 'feishu' | 'qqbot' | 'weixin' | 'dingtalk';

/** The page's result box: a success or a failure with its message and the failure text. */
export interface ChannelBanner {
  success: boolean;
  message: string;
  error: string | null;
}

/** One channel as the listing hands it over; `config` carries OpenClaw's own members. */
export interface ChannelConfig {
  id: string;
  channel_type: string;
  enabled: boolean;
  config: Record<string, unknown>;
}
