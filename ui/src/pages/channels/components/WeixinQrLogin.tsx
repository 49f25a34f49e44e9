// The WeChat panel's "扫码登录" card and its dialog: start a QR login, poll it until the phone
// confirms (asking for the phone's digits when it wants them), save the typed display name.
import { Loader2, QrCode as QrCodeIcon } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';

import { Button, Input, Modal, QrCode } from '../../../components/ui';
import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import type { WeixinQrLoginStart } from '../../../types/channels';
import type { ChannelSlotContext } from '../slotContext';

export const WEIXIN_CHANNEL_ID = 'openclaw-weixin';
/** Delay of the first poll of a session, and of the poll after an answer that wants the digits. */
export const FIRST_POLL_DELAY_MS = 1500;
/** Delay between ordinary polls. */
export const POLL_DELAY_MS = 3000;

const READY_STATUS = '二维码已生成';

interface SuccessInfo {
  message: string;
  accountId: string | null;
}

export function WeixinQrLoginCard({ context }: { context: ChannelSlotContext }) {
  const { setBanner, setLoginBusy, refreshPlugin, reloadAndReselect, onSelection } = context;
  const [opening, setOpening] = useState(false);
  const [session, setSession] = useState<WeixinQrLoginStart | null>(null);
  const [success, setSuccess] = useState<SuccessInfo | null>(null);
  const [statusText, setStatusText] = useState(READY_STATUS);
  const [verifyRequired, setVerifyRequired] = useState(false);
  const [verifyCode, setVerifyCode] = useState('');
  const [submitting, setSubmitting] = useState(false);
  const [displayName, setDisplayName] = useState('');
  const [polling, setPolling] = useState(false);
  const [starting, setStarting] = useState(false);
  const digitsId = useId();

  // Read at the moment of success, so a name typed while the phone scans is the one saved.
  const displayNameRef = useRef(displayName);
  const changeDisplayName = (text: string) => {
    displayNameRef.current = text;
    setDisplayName(text);
  };

  // The page's callbacks change identity with its state; the polling reads them through a ref.
  const pageRef = useRef({ setBanner, refreshPlugin, reloadAndReselect });
  pageRef.current = { setBanner, refreshPlugin, reloadAndReselect };

  useEffect(
    () =>
      onSelection((event) => {
        if (event.kind === 'channel-selected' && event.channelId === WEIXIN_CHANNEL_ID) changeDisplayName('');
      }),
    [onSelection],
  );

  useEffect(() => {
    if (!session) {
      setPolling(false);
      setVerifyCode('');
      return undefined;
    }
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const schedule = (delay: number) => {
      timer = setTimeout(() => void poll(), delay);
    };
    const poll = async () => {
      const page = pageRef.current;
      setPolling(true);
      try {
        const answer = await BackendApi.pollWeixinQrLogin(session.session_key);
        if (stopped) return;
        // A new link restarts the polling through the session change.
        const relinked = Boolean(answer.qr_url) && answer.qr_url !== session.qr_url;
        if (relinked) setSession({ ...session, qr_url: answer.qr_url! });
        setStatusText(answer.message);
        setVerifyRequired(answer.requires_verify_code);
        if (answer.status === 'success') {
          setPolling(false);
          setVerifyRequired(false);
          const name = displayNameRef.current.trim();
          let nameFailure: string | null = null;
          if (name !== '' && answer.account_id) {
            try {
              await BackendApi.setWeixinAccountDisplayName(answer.account_id, name);
            } catch (error) {
              nameFailure = errorText(error);
            }
          }
          setSuccess({ message: answer.message, accountId: answer.account_id });
          setSession(null);
          setStatusText(answer.message);
          await page.reloadAndReselect();
          page.setBanner(
            nameFailure === null
              ? { success: true, message: answer.message, error: null }
              : { success: false, message: '微信已绑定成功，但显示名称保存失败', error: nameFailure },
          );
        } else if (answer.status === 'error') {
          setPolling(false);
          setVerifyRequired(false);
          page.setBanner({ success: false, message: answer.message, error: null });
        } else if (!relinked) {
          schedule(answer.requires_verify_code ? FIRST_POLL_DELAY_MS : POLL_DELAY_MS);
        }
      } catch (error) {
        if (stopped) return;
        setPolling(false);
        setVerifyRequired(false);
        page.setBanner({ success: false, message: '轮询微信扫码状态失败', error: errorText(error) });
      }
    };
    schedule(FIRST_POLL_DELAY_MS);
    return () => {
      stopped = true;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [session]);

  const start = async () => {
    setStarting(true);
    setLoginBusy(WEIXIN_CHANNEL_ID);
    setBanner(null);
    setOpening(true);
    setSession(null);
    setSuccess(null);
    setVerifyCode('');
    setVerifyRequired(false);
    setStatusText('正在生成二维码，首次可能需要几秒...');
    try {
      const name = displayNameRef.current.trim();
      const started = await BackendApi.startWeixinQrLogin(null, name === '' ? null : name);
      setSession(started);
      setStatusText('请使用手机微信扫描二维码，并在手机上确认登录。');
      setBanner({
        success: true,
        message: started.message || '二维码已生成，请直接在当前页面使用手机微信扫码。',
        error: null,
      });
      void refreshPlugin('weixin');
    } catch (error) {
      setOpening(false);
      setBanner({ success: false, message: '生成微信二维码失败', error: errorText(error) });
    } finally {
      setLoginBusy(null);
      setStarting(false);
    }
  };

  const submitDigits = async () => {
    if (!session) return;
    const digits = verifyCode.trim();
    if (digits === '') {
      setBanner({ success: false, message: '请输入手机微信上显示的数字后再提交。', error: null });
      return;
    }
    setSubmitting(true);
    try {
      const reply = await BackendApi.submitWeixinQrVerifyCode(session.session_key, digits);
      setStatusText(reply);
      setVerifyRequired(false);
      setVerifyCode('');
      setBanner({ success: true, message: reply, error: null });
    } catch (error) {
      setBanner({ success: false, message: '提交微信验证码失败', error: errorText(error) });
    } finally {
      setSubmitting(false);
    }
  };

  const close = () => {
    const key = session?.session_key ?? null;
    setOpening(false);
    setSession(null);
    setSuccess(null);
    setVerifyCode('');
    setVerifyRequired(false);
    changeDisplayName('');
    if (key !== null) {
      BackendApi.cancelWeixinQrLogin(key).catch((error: unknown) => {
        console.error('取消微信二维码会话失败:', error);
      });
    }
  };

  const disabled = context.loginBusy !== null || Boolean(context.pluginInstalling.weixin) || polling;
  // The success body stays until closed, also after a start whose dialog was closed and reopened.
  const open = opening || session !== null || success !== null;

  return (
    <section className="rounded-xl border border-border-secondary bg-card p-4" aria-label="扫码登录">
      <h3 className="text-sm font-semibold text-text-primary">扫码登录</h3>
      <p className="mt-1 text-xs text-text-secondary">点下面按钮直接扫码登录。微信账号只能扫码新增；旧账号不用了直接删掉就行。</p>
      <div className="mt-3">
        <Button disabled={disabled} onClick={() => void start()}>
          {starting ? (
            <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
          ) : (
            <QrCodeIcon className="h-4 w-4" aria-hidden="true" />
          )}
          {starting ? '生成中...' : session ? '重新生成二维码' : '开始扫码登录'}
        </Button>
      </div>
      <Modal
        isOpen={open}
        onClose={close}
        title="微信扫码登录"
        closeOnOverlayClick={false}
        closeOnEsc={false}
        hideCloseButton
        panelClassName="max-w-2xl"
        footer={
          <Button variant="secondary" onClick={close}>
            关闭
          </Button>
        }
      >
        {success ? (
          <>
            <div className="rounded-lg border border-green-200 bg-green-50 p-4 text-sm text-green-800 dark:border-green-500/30 dark:bg-green-500/10 dark:text-green-400">
              <div className="font-semibold">微信扫码登录成功</div>
              <div className="mt-1">{success.message}</div>
              {success.accountId && <div className="mt-1">当前登录账号：{success.accountId}</div>}
            </div>
            <p className="text-sm text-text-secondary">
              当前登录态已经写入插件状态目录。你可以直接关闭弹窗，继续在渠道页查看账号与插件状态。
            </p>
          </>
        ) : session ? (
          <>
            <p className="text-sm text-text-secondary">
              用手机微信扫下面的二维码，按手机提示确认就行。如果手机上出现一串数字，再回到这里输入。
            </p>
            <div className="rounded-lg border border-border-secondary p-4">
              <label className="flex flex-col gap-2 text-sm font-medium text-text-primary">
                显示名称
                <Input
                  value={displayName}
                  placeholder="例如 客服微信"
                  onChange={(event) => changeDisplayName(event.target.value)}
                />
              </label>
              <p className="mt-2 text-xs text-text-secondary">
                已经绑定过的微信，再扫也不会新增账号。不需要的旧账号，之后直接删掉就可以。
              </p>
            </div>
            <div className="flex justify-center">
              <QrCode value={session.qr_url} alt="微信扫码二维码" size={320} />
            </div>
            <dl className="grid grid-cols-2 gap-3 text-sm">
              <div className="rounded-lg bg-card-hover p-3">
                <dt className="text-xs text-text-secondary">会话 ID</dt>
                <dd className="mt-1 break-all text-text-primary">{session.session_key}</dd>
              </div>
              <div className="rounded-lg bg-card-hover p-3">
                <dt className="text-xs text-text-secondary">当前状态</dt>
                <dd className="mt-1 text-text-primary">{statusText || (polling ? '' : READY_STATUS)}</dd>
              </div>
            </dl>
            {verifyRequired ? (
              <div className="rounded-lg border border-amber-200 bg-amber-50 p-4 dark:border-amber-500/30 dark:bg-amber-500/10">
                <label htmlFor={digitsId} className="text-sm font-medium text-text-primary">
                  手机上显示的数字
                </label>
                <div className="mt-2 flex gap-2">
                  <Input
                    id={digitsId}
                    value={verifyCode}
                    placeholder="请输入手机微信上的数字"
                    onChange={(event) => setVerifyCode(event.target.value)}
                  />
                  <Button disabled={submitting || verifyCode.trim() === ''} onClick={() => void submitDigits()}>
                    {submitting && <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />}
                    {submitting ? '提交中...' : '提交数字'}
                  </Button>
                </div>
                <p className="mt-2 text-xs text-text-secondary">只有当手机微信明确提示你输入数字时才需要填写。</p>
              </div>
            ) : (
              <p className="text-xs text-text-secondary">
                大多数微信扫码场景不需要输入数字。只有在手机微信明确提示输入配对数字时，页面才会显示输入框。
              </p>
            )}
          </>
        ) : (
          <>
            <p className="text-sm text-text-secondary">
              正在为你生成微信二维码。首次启动 helper、检查插件状态或唤起上游接口时，通常会有几秒准备时间。
            </p>
            <div className="flex items-center gap-3 rounded-lg border border-border-secondary p-4 text-sm text-text-primary">
              <Loader2 className="h-5 w-5 animate-spin text-text-tertiary" aria-hidden="true" />
              <span>{statusText || '正在生成二维码...'}</span>
            </div>
            <p className="text-xs text-text-secondary">弹窗已经打开，只要二维码准备好就会直接显示在这里，不需要重复点击。</p>
          </>
        )}
      </Modal>
    </section>
  );
}
