// The agent form's rules that need no React: ordering, the new-agent record, the create checks,
// the model choices and the tool and sub-agent toggles.
import type { AgentConfig } from '../../types/agents';

export const EMOJI_CHOICES: readonly string[] = [
  '\u{1F916}',
  '\u{1F468}\u200D\u{1F4BB}',
  '\u{1F469}\u200D\u{1F4BC}',
  '\u{1F9D1}\u200D\u{1F52C}',
  '\u{1F4CA}',
  '\u{1F4DD}',
  '\u{1F3AF}',
  '\u{1F6E1}\uFE0F',
  '\u{1F527}',
  '\u{1F310}',
  '\u{1F4A1}',
  '\u{1F3A8}',
  '\u{1F4CB}',
  '\u{1F3D7}\uFE0F',
  '\u{1F680}',
  '\u26A1',
];

export interface Choice {
  value: string;
  label: string;
  description: string;
}

export const SANDBOX_MODES: readonly Choice[] = [
  { value: 'off', label: '关闭', description: '完全访问宿主环境' },
  { value: 'non-main', label: '非主会话', description: '仅子代理启用沙箱' },
  { value: 'all', label: '全部', description: '所有会话都启用沙箱' },
];

export const TOOL_PROFILES: readonly Choice[] = [
  { value: '', label: '默认', description: '跟随全局工具策略' },
  { value: 'minimal', label: 'minimal', description: '最小能力，适合高安全场景' },
  { value: 'coding', label: 'coding', description: '代码和文件操作优先' },
  { value: 'messaging', label: 'messaging', description: '消息处理优先，能力更克制' },
  { value: 'full', label: 'full', description: '完整工具能力' },
];

/** Default agents first, the others in the core's order. */
export function sortAgents(list: readonly AgentConfig[]): AgentConfig[] {
  return [...list.filter((a) => a.isDefault), ...list.filter((a) => !a.isDefault)];
}

/** Trimmed, lower-cased, every character other than a-z, 0-9 and "-" turned into "-". */
export function normalizeAgentId(input: string): string {
  return input.trim().toLowerCase().replace(/[^a-z0-9-]/gu, '-');
}

export const defaultWorkspace = (id: string) => `~/.openclaw/workspace-${id}`;
export const defaultAgentDir = (id: string) => `~/.openclaw/agents/${id}/agent`;

export interface CreateInput {
  id: string;
  name: string;
  emoji: string;
  theme: string;
}

/** The create dialog's refusal, or null when the input makes an agent. */
export function createError(input: CreateInput, list: readonly AgentConfig[]): string | null {
  const id = normalizeAgentId(input.id);
  if (id === '') return '请输入代理 ID';
  if (list.some((agent) => agent.id === id)) return '该代理 ID 已存在';
  if (input.name.trim() === '') return '请输入代理名称';
  return null;
}

export function newAgentRecord(input: CreateInput): AgentConfig {
  const id = normalizeAgentId(input.id);
  const theme = input.theme.trim();
  return {
    id,
    name: input.name.trim(),
    emoji: input.emoji,
    theme: theme === '' ? null : theme,
    workspace: defaultWorkspace(id),
    agentDir: null,
    model: null,
    isDefault: false,
    sandboxMode: 'off',
    toolsProfile: null,
    toolsAllow: [],
    toolsDeny: [],
    bindings: [],
    subagentAllow: [],
    mentionPatterns: [`@${id}`],
  };
}

/** The list with `record` in place of the one of its id (or added), re-sorted. */
export function withAgent(list: readonly AgentConfig[], record: AgentConfig): AgentConfig[] {
  const at = list.findIndex((agent) => agent.id === record.id);
  const next = at >= 0 ? list.map((agent, i) => (i === at ? record : agent)) : [...list, record];
  return sortAgents(next);
}

/** The available models and the current one, each once, in the locale's order. */
export function modelOptions(available: readonly string[], current: string | null): string[] {
  const all = new Set(available);
  if (current) all.add(current);
  return [...all].sort((a, b) => a.localeCompare(b));
}

export type ToolList = 'toolsAllow' | 'toolsDeny';

/** Removes `id` from `list` when there; otherwise adds it there and takes it out of the other list. */
export function toggleTool(agent: AgentConfig, list: ToolList, id: string): AgentConfig {
  const other: ToolList = list === 'toolsAllow' ? 'toolsDeny' : 'toolsAllow';
  if (agent[list].includes(id)) return { ...agent, [list]: agent[list].filter((x) => x !== id) };
  return { ...agent, [list]: [...agent[list], id], [other]: agent[other].filter((x) => x !== id) };
}

export const ALL_SUBAGENTS = '*';

export function toggleAllSubagents(agent: AgentConfig): AgentConfig {
  return { ...agent, subagentAllow: agent.subagentAllow.includes(ALL_SUBAGENTS) ? [] : [ALL_SUBAGENTS] };
}

/** Drops "*" and adds or removes the id. */
export function toggleSubagent(agent: AgentConfig, id: string): AgentConfig {
  const rest = agent.subagentAllow.filter((x) => x !== ALL_SUBAGENTS);
  return { ...agent, subagentAllow: rest.includes(id) ? rest.filter((x) => x !== id) : [...rest, id] };
}
