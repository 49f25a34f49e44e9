// The bootstrap files as the page shows them, and the per-file state the editor works on.
import { newFileState, type FileState } from '../../components/editing';
import type { AgentBootstrapFile } from '../../types/agents';

export { newFileState, type FileState };

export interface BootstrapFileInfo {
  name: string;
  label: string;
  description: string;
}

export const BOOTSTRAP_FILES: readonly BootstrapFileInfo[] = [
  { name: 'AGENTS.md', label: '规则', description: '定义这个代理的工作规则、优先级和协作方式。' },
  { name: 'SOUL.md', label: '人格', description: '定义这个代理的语气、风格和行为边界。' },
  { name: 'IDENTITY.md', label: '身份', description: '定义代理的名字、主题、emoji 和自我设定。' },
  { name: 'USER.md', label: '用户', description: '记录用户是谁、偏好如何、应该如何称呼。' },
  { name: 'TOOLS.md', label: '工具', description: '补充本地工具说明和使用约定，不直接控制权限。' },
  { name: 'HEARTBEAT.md', label: '心跳', description: '给 heartbeat 轮询使用的简短检查清单。' },
  { name: 'BOOTSTRAP.md', label: '启动', description: '仅在新工作空间初始阶段使用的一次性引导内容。' },
  { name: 'MEMORY.md', label: '记忆', description: '沉淀长期记忆，作为稳定上下文参与注入。' },
];

export const FIRST_BOOTSTRAP_FILE = BOOTSTRAP_FILES[0].name;

export type FileStates = Record<string, FileState>;

/** Each of the eight files marked listed, with what the listing says of it. */
export function applyListing(states: FileStates, listing: readonly AgentBootstrapFile[]): FileStates {
  const next: FileStates = { ...states };
  for (const { name } of BOOTSTRAP_FILES) {
    const previous = states[name] ?? newFileState();
    const listed = listing.find((file) => file.name === name);
    next[name] = {
      ...previous,
      listed: true,
      exists: listed ? listed.exists : previous.exists,
      path: listed ? listed.path : previous.path,
      loaded: listed && !listed.exists ? true : previous.loaded,
      loading: false,
    };
  }
  return next;
}

/** The path the lock is checked against: the listed one, else the saved workspace joined with the name. */
export function lockPathOf(state: FileState | undefined, savedWorkspace: string, name: string): string {
  if (state && state.path !== '') return state.path;
  return `${savedWorkspace.replace(/\/+$/u, '')}/${name}`;
}

/** The short state word of the status line. */
export function fileStatusWord(state: FileState | undefined): string {
  if (!state) return '未创建';
  if (state.loading) return '读取中';
  if (state.saving) return '自动保存中';
  if (state.exists && state.content !== state.savedContent) return '待保存';
  if (state.exists) return '已同步';
  return '未创建';
}

export function fileStatusHint(state: FileState | undefined, locked: boolean): string {
  if (locked) return '当前文件命中统一文件锁名单，可查看内容但不会自动保存或手动写入。';
  if (state?.exists) return '失焦后自动保存到当前工作空间中的同名文件。';
  return '下拉菜单里可切换不同 bootstrap 文件，未创建文件需要先手动创建。';
}
