import { Loader2, QrCode as QrIcon } from 'lucide-react';

import { Button, Input, Modal, QrCode, selectClass } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import { FEISHU_NEW_ACCOUNT } from '../feishuQr';
import { useFeishuQrLogin } from '../hooks/useFeishuQrLogin';
import type { ChannelSlotContext } from '../slotContext';

/** The Feishu "扫码登录" card and its "飞书扫码登录" dialog. */
export function FeishuQrCard({ context }: { context: ChannelSlotContext }) {
  const login = useFeishuQrLogin(context);
  const { qr, choice } = login;
  const disabled = context.loginBusy !== null || Boolean(context.pluginInstalling.feishu) || login.polling;

  return (
    <section className="rounded-xl border border-border-secondary p-4" aria-label="扫码登录">
      <h3 className="text-sm font-semibold text-text-primary">扫码登录</h3>
      <p className="mt-1 text-xs text-text-secondary">
        扫码成功后会自动把生成的 <code>appId</code> / <code>appSecret</code> 写回当前机器的 <code>openclaw.json</code>。
      </p>
      <Button className="mt-3" disabled={disabled} onClick={() => void login.start()}>
        {login.starting ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" /> : <QrIcon className="h-4 w-4" aria-hidden="true" />}
        {login.starting ? '生成中...' : qr ? '重新生成二维码' : '开始扫码登录'}
      </Button>

      <Modal
        isOpen={qr !== null}
        onClose={login.close}
        title="飞书扫码登录"
        hideCloseButton
        panelClassName="max-w-2xl"
        footer={
          <Button variant="secondary" onClick={login.close}>
            关闭
          </Button>
        }
      >
        {qr && (
          <>
            <p className="text-sm text-text-secondary">
              请使用飞书 / Lark 手机 App 扫描下方二维码。你可以在等待手机确认时直接关闭弹窗，稍后重新发起即可。
            </p>
            <div className="flex flex-col gap-3 rounded-lg border border-border-secondary p-4" role="group" aria-label="扫码成功后写入到">
              <label className="flex flex-col gap-1 text-sm font-medium text-text-primary">
                扫码成功后写入到
                <select
                  className={cn('h-10', selectClass)}
                  value={choice}
                  onChange={(event) => login.setChoice(event.target.value)}
                >
                  {context.accounts.map((card) => (
                    <option key={card.id} value={card.id}>
                      {`覆盖已有账号: ${card.values.name?.trim() || card.id} (${card.id})`}
                    </option>
                  ))}
                  <option value={FEISHU_NEW_ACCOUNT}>创建新账号</option>
                </select>
              </label>
              {choice === FEISHU_NEW_ACCOUNT && (
                <div className="grid gap-3 sm:grid-cols-2">
                  <label className="flex flex-col gap-1 text-sm font-medium text-text-primary">
                    新账号 ID
                    <Input
                      value={login.newId}
                      placeholder="例如 main、sales、support"
                      onChange={(event) => login.setNewId(event.target.value)}
                    />
                    <span className="text-xs font-normal text-text-secondary">将自动标准化为小写英文、数字、下划线或短横线。</span>
                  </label>
                  <label className="flex flex-col gap-1 text-sm font-medium text-text-primary">
                    显示名称
                    <Input
                      value={login.newName}
                      placeholder="例如 海外客服号"
                      onChange={(event) => login.setNewName(event.target.value)}
                    />
                  </label>
                </div>
              )}
            </div>
            <div className="flex justify-center">
              <QrCode value={qr.qr_url} alt="飞书扫码二维码" size={320} />
            </div>
            <div className="grid grid-cols-2 gap-3">
              <div className="rounded-lg bg-card-hover p-3">
                <div className="text-xs text-text-secondary">用户码</div>
                <div className="mt-1 font-mono text-sm font-semibold text-text-primary">{qr.user_code}</div>
              </div>
              <div className="rounded-lg bg-card-hover p-3">
                <div className="text-xs text-text-secondary">状态</div>
                <div className="mt-1 text-sm font-semibold text-text-primary">{login.polling ? '等待手机确认...' : '二维码已生成'}</div>
              </div>
            </div>
          </>
        )}
      </Modal>
    </section>
  );
}
