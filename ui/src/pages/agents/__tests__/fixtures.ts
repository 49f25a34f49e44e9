import type { AgentConfig } from '../../../types/agents';

export function agent(id: string, patch: Partial<AgentConfig> = {}): AgentConfig {
  return {
    id,
    name: id,
    emoji: '\u{1F916}',
    theme: null,
    workspace: `/home/u/.openclaw/workspace-${id}`,
    agentDir: null,
    model: null,
    isDefault: false,
    sandboxMode: 'off',
    toolsProfile: null,
    toolsAllow: [],
    toolsDeny: [],
    bindings: [],
    mentionPatterns: [],
    subagentAllow: [],
    ...patch,
  };
}
