import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import type { ChannelBanner, ChannelPluginKind, ChannelPluginStatus } from '../../../types/channels';

/** The message of a failed install, before the failure text. */
export const INSTALL_FAILURE_MESSAGES: Record<ChannelPluginKind, string> = {
  feishu: '安装飞书插件失败',
  qqbot: '安装 QQ Bot 插件失败',
  weixin: '安装微信插件失败',
  dingtalk: '安装钉钉插件失败',
};

export function notInstalledStatus(kind: ChannelPluginKind): ChannelPluginStatus {
  const status: ChannelPluginStatus = { installed: false, version: null, plugin_name: null };
  if (kind === 'weixin') status.bound_account_ids = [];
  return status;
}

export interface ChannelPluginState {
  status: ChannelPluginStatus | null;
  checking: boolean;
  installing: boolean;
  /** Why the last check failed; null after one that succeeded. */
  checkError: string | null;
  /** Asks the core; a failed call counts as not installed and sets `checkError`. */
  check: () => Promise<void>;
  /** Installs, checks again and reports in the page's banner. */
  install: () => Promise<void>;
}

/** One plugin's status with its check and install flows; `setBanner` is the page's banner. */
export function useChannelPlugin(
  kind: ChannelPluginKind,
  setBanner: (banner: ChannelBanner | null) => void,
): ChannelPluginState {
  const [status, setStatus] = useState<ChannelPluginStatus | null>(null);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [checkError, setCheckError] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const check = useCallback(async () => {
    setChecking(true);
    let next: ChannelPluginStatus;
    let failure: string | null = null;
    try {
      next = await BackendApi.checkChannelPlugin(kind);
    } catch (error) {
      console.error(`检查插件状态失败 (${kind}):`, error);
      next = notInstalledStatus(kind);
      failure = errorText(error);
    }
    if (mounted.current) {
      setStatus(next);
      setCheckError(failure);
      setChecking(false);
    }
  }, [kind]);

  const install = useCallback(async () => {
    setInstalling(true);
    setBanner(null);
    try {
      const reply = await BackendApi.installChannelPlugin(kind);
      await check();
      setBanner({ success: true, message: reply, error: null });
    } catch (error) {
      setBanner({ success: false, message: INSTALL_FAILURE_MESSAGES[kind], error: errorText(error) });
    } finally {
      if (mounted.current) setInstalling(false);
    }
  }, [kind, check, setBanner]);

  return { status, checking, installing, checkError, check, install };
}
