/** One route of an agent: a channel and an account (null: the channel's default account). */
export interface AgentBinding {
  channel: string;
  accountId: string | null;
}

/** One agent as get_agents_list gives it and save_agent takes it. */
export interface AgentConfig {
  id: string;
  name: string;
  emoji: string;
  theme: string | null;
  workspace: string;
  agentDir: string | null;
  model: string | null;
  isDefault: boolean;
  sandboxMode: string;
  toolsProfile: string | null;
  toolsAllow: string[];
  toolsDeny: string[];
  bindings: AgentBinding[];
  mentionPatterns: string[];
  subagentAllow: string[];
}

/** One bootstrap file of an agent's workspace; the read adds its content. */
export interface AgentBootstrapFile {
  name: string;
  exists: boolean;
  path: string;
  content?: string;
}
