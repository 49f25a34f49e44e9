import { MessageCircle, Route } from 'lucide-react';

import { CheckMark } from '../../../components/ui';

import { cn } from '../../../lib/cn';
import type { AgentConfig } from '../../../types/agents';
import { bindingLabel, isEntryChosen, toggleEntry, type ChannelRoutes } from '../channelRoutes';
import { chipClass, CollapsibleCard } from './Section';

function helpText(routes: ChannelRoutes): string {
  if (!routes.channel.hasAccounts) return '该渠道当前按单实例配置处理，选择“启用绑定”即可。';
  return routes.accounts.length > 0
    ? '“默认账号”绑定会跟随渠道默认账号切换；具体账号绑定会显式写入 accountId；“全部账号”是渠道级兜底。'
    : '该渠道暂未添加具体账号，当前可先按默认账号路由。';
}

export function RoutesCard({
  agent,
  routes,
  onChange,
}: {
  agent: AgentConfig;
  routes: readonly ChannelRoutes[];
  onChange: (agent: AgentConfig) => void;
}) {
  const summary =
    agent.bindings.length > 0 ? (
      <ul aria-label="已绑定路由" className="flex flex-wrap gap-1.5">
        {agent.bindings.map((binding, index) => (
          <li key={`${binding.channel}/${binding.accountId ?? ''}/${index}`} className={cn(chipClass, 'bg-elevated text-text-primary')}>
            {bindingLabel(binding, routes)}
          </li>
        ))}
      </ul>
    ) : undefined;

  return (
    <CollapsibleCard
      title="渠道路由"
      description="这里直接对应 OpenClaw 的路由语义。支持多账号的渠道会同时列出“默认账号”、具体账号，以及“全部账号”兜底项。"
      icon={<Route className="h-5 w-5 text-accent" aria-hidden="true" />}
      summary={summary}
    >
      <div className="grid grid-cols-1 gap-3 xl:grid-cols-2">
        {routes.map((r) => {
          const defaultName =
            r.accounts.length >= 2 ? r.accounts.find((a) => a.id === r.defaultAccount)?.name : undefined;
          return (
            <div
              key={r.channel.id}
              role="group"
              aria-label={r.channel.label}
              className="space-y-2 rounded-lg border border-border-secondary p-3"
            >
              <div className="flex flex-wrap items-center gap-2">
                <MessageCircle className="h-4 w-4 text-text-secondary" aria-hidden="true" />
                <span className="text-sm font-medium text-text-primary">{r.channel.label}</span>
                {r.channel.hasAccounts && (
                  <span className="text-xs text-text-tertiary">{`已登记账号: ${r.accounts.length}`}</span>
                )}
                {defaultName !== undefined && <span className="text-xs text-text-tertiary">{`默认: ${defaultName}`}</span>}
              </div>
              <div className="space-y-1">
                {r.entries.map((entry) => {
                  const chosen = isEntryChosen(agent.bindings, r.channel.id, entry);
                  return (
                    <button
                      key={entry.account ?? ''}
                      type="button"
                      aria-pressed={chosen}
                      onClick={() => onChange(toggleEntry(agent, r.channel.id, entry))}
                      className={cn(
                        'flex w-full items-start gap-2 rounded-md border px-2 py-1.5 text-left',
                        chosen ? 'border-accent bg-accent/10' : 'border-border-secondary hover:bg-card-hover',
                      )}
                    >
                      <CheckMark checked={chosen} />
                      <span className="min-w-0">
                        <span className="text-sm text-text-primary">{entry.label}</span>
                        {entry.isDefaultAlias && (
                          <span className={cn(chipClass, 'ml-1.5 bg-elevated px-1.5 py-0 text-text-secondary')}>默认</span>
                        )}
                        <span className="block text-xs text-text-secondary">{entry.description}</span>
                      </span>
                    </button>
                  );
                })}
              </div>
              <p className="text-xs text-text-tertiary">{helpText(r)}</p>
            </div>
          );
        })}
      </div>
      <p className="text-xs text-text-secondary">
        建议优先绑定具体账号；“默认账号”适合保留一个可随渠道默认值切换的别名路由，“全部账号”则是更宽泛的兜底路由。
      </p>
    </CollapsibleCard>
  );
}
