import type { ReactNode } from 'react';

import type { ChannelSchema } from '../schema';

function Chip({ children }: { children: ReactNode }) {
  return <span className="rounded-full border border-border-secondary bg-card-hover px-3 py-1 text-xs text-text-primary">{children}</span>;
}

function Code({ children }: { children: ReactNode }) {
  return <code className="rounded bg-amber-100 px-1 font-mono text-xs dark:bg-amber-500/15">{children}</code>;
}

const STEPS: Record<'weixin' | 'other', [string, string][]> = {
  weixin: [
    ['先扫码新增账号', '点“开始扫码登录”后，用手机微信扫码即可新增账号。'],
    ['扫码时填写显示名称', '可以顺手填一个显示名称，后面更容易认出来；已绑定过的微信再扫也不会新增。'],
    ['去代理页做路由', '旧账号不用了，直接删掉；需要路由时再去“代理”里绑定。'],
  ],
  other: [
    ['先配置默认账号', '支持多账号的渠道默认就有一个 `default` 账号，单账号场景只填它的整套配置即可。'],
    ['按需再新增账号', '一个账号对应一个具体应用、Bot 或登录态；切换账号后即可分别维护各自的完整配置。'],
    ['去代理页做路由', '在“代理”里把默认账号、指定账号或全部账号分别绑定给不同代理。'],
  ],
};

export interface EditorIntroProps {
  channelType: string;
  schema: ChannelSchema;
  configured: boolean;
  storedAccountCount: number;
  editedAccountCount: number;
}

/** Title, chips, the structure line, Telegram's notice and the three step cards. */
export function EditorIntro({ channelType, schema, configured, storedAccountCount, editedAccountCount }: EditorIntroProps) {
  const Icon = schema.icon;
  const weixin = channelType === 'openclaw-weixin';
  const mode = editedAccountCount > 1 ? '多账号' : weixin ? '仅扫码新增' : '默认账号';
  return (
    <>
      <div className="flex items-start gap-3">
        <div className="rounded-xl bg-gray-900 p-2.5 text-white dark:bg-elevated">
          <Icon className="h-6 w-6" aria-hidden="true" />
        </div>
        <div>
          <h2 className="text-lg font-semibold text-text-primary">{schema.name}</h2>
          <p className="mt-1 text-sm text-text-secondary">{schema.note}</p>
        </div>
      </div>
      <div className="flex flex-wrap gap-2">
        <Chip>渠道: {schema.name}</Chip>
        <Chip>状态: {configured ? '已配置' : '待完善'}</Chip>
        <Chip>写入: openclaw.json</Chip>
        {schema.accountFields.length > 0 && (
          <>
            <Chip>账号数: {storedAccountCount}</Chip>
            <Chip>模式: {mode}</Chip>
          </>
        )}
      </div>
      <p className="text-xs text-text-secondary">
        当前页面会按 OpenClaw 的原生结构编辑 `groups`、`guilds`、`channels` 等规则；未暴露的其它高级配置仍会继续保留，不会因为这里保存而被覆盖。
      </p>
      {channelType === 'telegram' && (
        <div className="rounded-xl border border-amber-200 bg-amber-50 p-4 text-sm text-amber-900 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-300">
          <div className="font-semibold">Telegram 群聊必看</div>
          <p className="mt-1">
            如果私聊正常、群里 <Code>@botusername</Code> 没反应，先别急着怀疑群聊 ID。最常见的是 Telegram 那边还没放开群消息。
            直接按顺序做：先打开 <Code>@BotFather</Code>，发送 <Code>/setprivacy</Code>；再选中当前 Bot，点 <Code>Disable</Code>
            ；最后把 Bot 从目标群踢出再重新拉回，或者直接设成管理员，然后回来重新测试。
          </p>
        </div>
      )}
      {/* As many columns as the editor's own width holds, so a narrow window stacks the cards. */}
      <div className="grid grid-cols-[repeat(auto-fit,minmax(11rem,1fr))] gap-3">
        {STEPS[weixin ? 'weixin' : 'other'].map(([title, text], index) => (
          <div key={title} className="rounded-xl border border-border-secondary bg-card p-3">
            <div className="text-[10px] font-semibold tracking-widest text-text-tertiary">STEP {index + 1}</div>
            <div className="mt-1 text-sm font-semibold text-text-primary">{title}</div>
            <p className="mt-1 text-xs text-text-secondary">{text}</p>
          </div>
        ))}
      </div>
    </>
  );
}
