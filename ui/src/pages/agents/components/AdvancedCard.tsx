import { Shield } from 'lucide-react';

import { cn } from '../../../lib/cn';
import type { AgentConfig } from '../../../types/agents';
import { ALL_SUBAGENTS, SANDBOX_MODES, toggleAllSubagents, toggleSubagent } from '../agentForm';
import { chipClass, CollapsibleCard } from './Section';

export function AdvancedCard({
  agent,
  agents,
  onChange,
}: {
  agent: AgentConfig;
  agents: readonly AgentConfig[];
  onChange: (agent: AgentConfig) => void;
}) {
  const all = agent.subagentAllow.includes(ALL_SUBAGENTS);
  const chip = (chosen: boolean) =>
    cn(chipClass, 'border', chosen ? 'border-accent bg-accent/10 text-accent' : 'border-border-secondary text-text-secondary');
  return (
    <CollapsibleCard
      title="高级配置"
      description="包含沙箱模式和子代理调用权限，适合做更细粒度的运行约束。"
      icon={<Shield className={cn('h-5 w-5', agent.sandboxMode === 'off' ? 'text-text-tertiary' : 'text-red-500 dark:text-red-400')} aria-hidden="true" />}
    >
      <div className="space-y-2">
        <p className="text-sm font-medium text-text-primary">沙箱模式</p>
        <div role="group" aria-label="沙箱模式" className="grid grid-cols-1 gap-2 sm:grid-cols-3">
          {SANDBOX_MODES.map((mode) => (
            <button
              key={mode.value}
              type="button"
              aria-pressed={agent.sandboxMode === mode.value}
              onClick={() => onChange({ ...agent, sandboxMode: mode.value })}
              className={cn(
                'rounded-lg border px-3 py-2 text-left',
                agent.sandboxMode === mode.value ? 'border-accent bg-accent/10' : 'border-border-secondary hover:bg-card-hover',
              )}
            >
              <span className="block text-sm text-text-primary">{mode.label}</span>
              <span className="block text-xs text-text-secondary">{mode.description}</span>
            </button>
          ))}
        </div>
      </div>
      <div className="space-y-2">
        <p className="text-sm font-medium text-text-primary">子代理权限</p>
        <div role="group" aria-label="子代理权限" className="flex flex-wrap gap-1.5">
          <button type="button" aria-pressed={all} className={chip(all)} onClick={() => onChange(toggleAllSubagents(agent))}>
            全部允许
          </button>
          {agents
            .filter((other) => other.id !== agent.id)
            .map((other) => {
              const chosen = all || agent.subagentAllow.includes(other.id);
              return (
                <button
                  key={other.id}
                  type="button"
                  aria-pressed={chosen}
                  className={chip(chosen)}
                  onClick={() => onChange(toggleSubagent(agent, other.id))}
                >
                  {`${other.emoji} ${other.name}`}
                </button>
              );
            })}
        </div>
        <p className="text-xs text-text-tertiary">填写 `*` 代表允许当前代理调用全部子代理。</p>
      </div>
    </CollapsibleCard>
  );
}
