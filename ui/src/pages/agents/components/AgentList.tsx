import { Plus, Star } from 'lucide-react';

import { cn } from '../../../lib/cn';
import type { AgentConfig } from '../../../types/agents';

export function AgentList({
  agents,
  selectedId,
  onSelect,
  onCreate,
}: {
  agents: readonly AgentConfig[];
  selectedId: string | null;
  onSelect: (id: string) => void;
  onCreate: () => void;
}) {
  return (
    <aside className="w-full shrink-0 space-y-3 self-start rounded-xl lg:sticky lg:top-0 border border-border-secondary bg-card p-3 shadow-card lg:w-72">
      <div className="flex items-start justify-between gap-2 px-1">
        <div>
          <p className="text-xs font-semibold tracking-wider text-text-tertiary">AGENTS</p>
          <p className="text-sm text-text-secondary">多代理角色与路由配置</p>
        </div>
        <button
          type="button"
          title="新建代理"
          aria-label="新建代理"
          onClick={onCreate}
          className="rounded-lg bg-accent p-1.5 text-white hover:bg-accent-hover"
        >
          <Plus className="h-4 w-4" aria-hidden="true" />
        </button>
      </div>
      <ul aria-label="代理列表" className="space-y-1">
        {agents.map((agent) => {
          const selected = agent.id === selectedId;
          return (
            <li key={agent.id}>
              <button
                type="button"
                aria-current={selected ? 'true' : undefined}
                onClick={() => onSelect(agent.id)}
                className={cn(
                  'flex w-full items-start gap-2 rounded-lg px-2 py-2 text-left transition-colors',
                  selected ? 'bg-accent/10 ring-1 ring-accent/40' : 'hover:bg-card-hover',
                )}
              >
                <span className="text-xl leading-6" aria-hidden="true">
                  {agent.emoji}
                </span>
                <span className="min-w-0 flex-1">
                  <span className="flex items-center gap-1 text-sm font-medium text-text-primary">
                    <span className="truncate">{agent.name}</span>
                    {agent.isDefault && (
                      <Star className="h-3.5 w-3.5 shrink-0 fill-amber-400 text-amber-400" aria-label="默认代理" />
                    )}
                  </span>
                  <span className="block truncate text-xs text-text-secondary">{agent.theme || agent.id}</span>
                  <span className="mt-0.5 flex gap-2 text-xs text-text-tertiary">
                    <span>{`${agent.bindings.length} 条路由`}</span>
                    {agent.model && <span>覆盖模型</span>}
                  </span>
                </span>
              </button>
            </li>
          );
        })}
      </ul>
    </aside>
  );
}
