// Memory records as the core hands them over (OpenClaw's own JSON passes through untyped).

/** One listed memory file of a workspace. */
export interface MemoryFileEntry {
  agentId: string;
  agentName: string;
  workspacePath: string;
  path: string;
  name: string;
  /** "root", "dreaming" or "memory". */
  category: string;
  relativePath: string;
  exists: boolean;
}

export interface MemoryWorkspaceEntry {
  agentId: string;
  agentName: string;
  workspacePath: string;
  memoryDir: string;
  files: MemoryFileEntry[];
}

export interface MemoryWorkspaceOverview {
  dreaming: { enabled: boolean; frequency: string };
  workspace: { configDir: string; workspaceCount: number; files: MemoryFileEntry[] };
  workspaces: MemoryWorkspaceEntry[];
}

/** The answer of reading or writing a workspace file. */
export interface MemoryFileContent {
  kind: string;
  path: string;
  exists: boolean;
  content: string;
}
