import { useCallback, useEffect, useRef, useState } from 'react';

import { invoke } from '../../../lib/bridge';
import { errorText } from '../../../lib/errors';
import type { FeishuQrLoginPoll, FeishuQrLoginStart } from '../../../types/channels';
import {
  FEISHU_NEW_ACCOUNT,
  feishuPollDelayMs,
  feishuQrAccountName,
  feishuQrTarget,
  presetFeishuAccountId,
} from '../feishuQr';
import type { ChannelSlotContext } from '../slotContext';

export interface FeishuQrLogin {
  qr: FeishuQrLoginStart | null;
  choice: string;
  newId: string;
  newName: string;
  setChoice: (choice: string) => void;
  setNewId: (id: string) => void;
  setNewName: (name: string) => void;
  starting: boolean;
  /** From the first poll of a run until the run ends. */
  polling: boolean;
  start: () => Promise<void>;
  /** Drops the QR record: the dialog closes and the polling stops. */
  close: () => void;
}

/** The Feishu QR registration of the channels page: the target, the start and the polling. */
export function useFeishuQrLogin(context: ChannelSlotContext): FeishuQrLogin {
  const contextRef = useRef(context);
  contextRef.current = context;

  const [qr, setQr] = useState<FeishuQrLoginStart | null>(null);
  const [choice, setChoice] = useState(FEISHU_NEW_ACCOUNT);
  const [newId, setNewId] = useState(() => presetFeishuAccountId(context.accounts.map((card) => card.id)));
  const [newName, setNewName] = useState('');
  const [starting, setStarting] = useState(false);
  const [polling, setPolling] = useState(false);

  // Selecting Feishu again, or any change of its account list, makes the target a new account.
  useEffect(
    () =>
      context.onSelection((event) => {
        if (event.channelId !== 'feishu' || event.kind === 'account-changed') return;
        const ids =
          event.kind === 'account-list-changed' ? event.accountIds : contextRef.current.accounts.map((card) => card.id);
        setChoice(FEISHU_NEW_ACCOUNT);
        setNewId(presetFeishuAccountId(ids));
        setNewName('');
      }),
    // The subscription lives as long as the card; the context object changes every render.
    [],
  );

  const target = feishuQrTarget(choice, newId);

  const start = useCallback(async () => {
    const { setBanner, setLoginBusy } = contextRef.current;
    if (target === '') {
      setBanner({ success: false, message: '请选择要写入的飞书账号，或填写新的账号 ID。', error: null });
      return;
    }
    setLoginBusy('feishu');
    setStarting(true);
    setBanner(null);
    try {
      const record = await invoke<FeishuQrLoginStart>('start_feishu_qr_login');
      setQr(record);
      setBanner({ success: true, message: '二维码已生成，请直接在当前页面用飞书 / Lark 手机 App 扫码。', error: null });
    } catch (error) {
      setBanner({ success: false, message: '生成飞书二维码失败', error: errorText(error) });
    } finally {
      setStarting(false);
      setLoginBusy(null);
    }
  }, [target]);

  const close = useCallback(() => setQr(null), []);

  // One run per QR record, target choice, new id and new name: a change of any restarts it with
  // a fresh deadline.
  useEffect(() => {
    setPolling(false);
    if (!qr) return undefined;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const deadline = Date.now() + qr.expire_in * 1000;
    const delay = feishuPollDelayMs(qr.interval);
    const stop = (success: boolean, message: string, error: string | null = null) => {
      setPolling(false);
      contextRef.current.setBanner({ success, message, error });
    };

    const step = async () => {
      if (!live) return;
      if (Date.now() >= deadline) {
        stop(false, '飞书二维码已过期，请重新生成。');
        return;
      }
      setPolling(true);
      let result: FeishuQrLoginPoll;
      try {
        result = await invoke<FeishuQrLoginPoll>('poll_feishu_qr_login', {
          deviceCode: qr.device_code,
          domain: qr.domain,
          accountId: feishuQrTarget(choice, newId),
          accountName: feishuQrAccountName(choice, newName),
        });
      } catch (error) {
        if (live) stop(false, '轮询飞书扫码状态失败', errorText(error));
        return;
      }
      // An answer for a run that was stopped or restarted meanwhile is not ours to show.
      if (!live) return;
      if (result.status === 'pending') {
        timer = setTimeout(() => void step(), delay);
        return;
      }
      if (result.status !== 'success') {
        stop(false, result.message);
        return;
      }
      live = false;
      setPolling(false);
      setQr(null);
      const page = contextRef.current;
      await page.reloadAndReselect();
      await page.refreshPlugin('feishu');
      page.setBanner({ success: true, message: result.message, error: null });
    };

    timer = setTimeout(() => void step(), delay);
    return () => {
      live = false;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [qr, choice, newId, newName]);

  return { qr, choice, newId, newName, setChoice, setNewId, setNewName, starting, polling, start, close };
}
