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

/** A started WeChat QR login: the login link to draw, the key to poll with, the plugin's message. */
export interface WeixinQrLoginStart {
  qr_url: string;
  session_key: string;
  message: string;
}

/** One poll of a WeChat QR login; `status` is "pending", "success" or "error". */
export interface WeixinQrLoginPoll {
  status: string;
  message: string;
  qr_url: string | null;
  requires_verify_code: boolean;
  account_id: string | null;
}

/** The answer of `start_feishu_qr_login`: the link to draw and the polling parameters. */
export interface FeishuQrLoginStart {
  qr_url: string;
  user_code: string;
  device_code: string;
  interval: number;
  expire_in: number;
  domain: string;
}

/** The answer of one `poll_feishu_qr_login`. */
export interface FeishuQrLoginPoll {
  status: 'pending' | 'success' | 'expired' | 'denied' | 'error';
  message: string;
}
