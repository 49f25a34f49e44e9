import { ChevronDown, ChevronUp, Plus } from 'lucide-react';
import type { ReactNode } from 'react';

import { Button } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import { DEFAULT_ACCOUNT_ID, WEIXIN_CHANNEL, type AccountCard } from '../channelForm';
import type { ChannelSchema } from '../schema';

const FALLBACK_DESCRIPTION = '为不同登录账号分别配置凭证，后续可在代理页把消息路由到指定账号。';

export interface AccountSectionProps {
  channelType: string;
  schema: ChannelSchema;
  accounts: AccountCard[];
  selectedAccount: string;
  defaultAccount: string;
  /** WeChat: the plugin's bound account ids, trimmed and non-empty. */
  boundIds: string[];
  panelOpen: boolean;
  onTogglePanel: () => void;
  onSelect: (id: string) => void;
  onAdd: () => void;
  onSetDefault: (id: string) => void;
  onDelete: (id: string) => void;
  /** The visible card fields of the panel's account. */
  children: ReactNode;
  /** The pairing cards' place. */
  footer?: ReactNode;
}

function Badge({ children, tone = 'gray' }: { children: ReactNode; tone?: 'gray' | 'green' | 'blue' }) {
  const tones = {
    gray: 'bg-elevated text-text-secondary',
    green: 'bg-green-100 text-green-700 dark:bg-green-500/15 dark:text-green-400',
    blue: 'bg-blue-100 text-blue-700 dark:bg-blue-500/15 dark:text-blue-400',
  };
  return <span className={cn('rounded-full px-2 py-0.5 text-[10px] font-semibold', tones[tone])}>{children}</span>;
}

export function AccountSection({
  channelType,
  schema,
  accounts,
  selectedAccount,
  defaultAccount,
  boundIds,
  panelOpen,
  onTogglePanel,
  onSelect,
  onAdd,
  onSetDefault,
  onDelete,
  children,
  footer,
}: AccountSectionProps) {
  const weixin = channelType === WEIXIN_CHANNEL;
  const bound = new Set(boundIds);
  const boundBadge = (id: string) =>
    weixin ? <Badge tone={bound.has(id) ? 'green' : 'gray'}>{bound.has(id) ? '已绑定' : '未绑定'}</Badge> : null;
  const unlisted = weixin ? boundIds.filter((id) => !accounts.some((card) => card.id === id)) : [];
  const panel = accounts.find((card) => card.id === selectedAccount) ?? accounts[0];
  const panelName = panel?.values.name?.trim();
  const canDelete = panel && !(accounts.length === 1 && panel.id === DEFAULT_ACCOUNT_ID);

  return (
    <section className="rounded-xl border border-border-secondary bg-card p-4" aria-label="账号配置">
      <h3 className="text-sm font-semibold text-text-primary">账号配置</h3>
      <p className="mt-1 text-xs text-text-secondary">{schema.accountDescription ?? FALLBACK_DESCRIPTION}</p>
      <div className="mt-3 flex flex-wrap items-center gap-2">
        {accounts.map((card) => (
          <button
            key={card.id}
            type="button"
            data-account-id={card.id}
            aria-pressed={card.id === panel?.id}
            onClick={() => onSelect(card.id)}
            className={cn(
              'flex flex-col items-start rounded-lg border px-3 py-2 text-left',
              card.id === panel?.id ? 'border-accent bg-accent/5' : 'border-border-secondary bg-card hover:bg-card-hover',
            )}
          >
            <span className="flex items-center gap-1.5 text-sm font-medium text-text-primary">
              {card.values.name?.trim() || card.id}
              {card.id === defaultAccount && <Badge tone="blue">默认</Badge>}
              {boundBadge(card.id)}
            </span>
            <span className="text-xs text-text-secondary">账号 ID: {card.id}</span>
          </button>
        ))}
        {weixin ? (
          <span className="text-xs text-text-secondary">只能扫码新增</span>
        ) : (
          <Button variant="secondary" onClick={onAdd}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            新增账号
          </Button>
        )}
      </div>
      <p className="mt-2 text-xs text-text-secondary">
        {weixin
          ? '微信这里的“已绑定”以插件本地状态目录 `~/.openclaw/openclaw-weixin/accounts.json` 为准；仅有配置但未扫码成功的账号会显示为“未绑定”，而且已绑定过的微信再扫也不会新增。'
          : '`default` 账号用于兜底保留，其他新增账号都可以单独切换编辑，也可以删除。'}
      </p>
      {unlisted.length > 0 && <p className="mt-1 text-xs text-amber-700 dark:text-amber-300">已绑定但尚未纳入当前配置的账号：{unlisted.join('、')}</p>}
      {panel && (
        <div className="mt-4 rounded-xl border border-border-secondary bg-card-hover p-4" data-account-panel={panel.id}>
          <div className="flex flex-wrap items-center justify-between gap-3">
            <div>
              <div className="flex items-center gap-1.5 text-xs text-text-secondary">
                账号 ID: {panel.id}
                {panel.id === defaultAccount && <Badge tone="blue">当前默认</Badge>}
                {boundBadge(panel.id)}
              </div>
              <div className="mt-0.5 text-sm font-semibold text-text-primary">{panelName || '未设置显示名称'}</div>
            </div>
            <div className="flex items-center gap-2">
              {panel.id !== defaultAccount && accounts.length > 1 && (
                <Button variant="secondary" className="px-3 py-1" onClick={() => onSetDefault(panel.id)}>
                  设为默认
                </Button>
              )}
              {canDelete && (
                <Button variant="secondary" className="px-3 py-1 text-red-600 dark:text-red-400" onClick={() => onDelete(panel.id)}>
                  删除账号
                </Button>
              )}
              <button
                type="button"
                aria-label={panelOpen ? '收起账号面板' : '展开账号面板'}
                aria-expanded={panelOpen}
                className="rounded p-1 text-text-secondary hover:bg-elevated"
                onClick={onTogglePanel}
              >
                {panelOpen ? <ChevronUp className="h-4 w-4" /> : <ChevronDown className="h-4 w-4" />}
              </button>
            </div>
          </div>
          {panelOpen && (
            <>
              <p className="mt-3 text-xs text-text-secondary">当前面板只编辑这个账号的完整配置；切换上方账号即可修改其它账号。</p>
              <div className="mt-3 flex flex-col gap-4">{children}</div>
            </>
          )}
        </div>
      )}
      {footer}
    </section>
  );
}
