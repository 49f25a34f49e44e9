// The workspace files of the memory page: the editor state of each listed file, rebuilt from
// every overview the core sends.
import { newFileState, type FileState } from '../../components/editing';
import type { MemoryFileEntry, MemoryWorkspaceOverview } from '../../types/memory';

export interface EditorState extends FileState {
  name: string;
  category: string;
  relativePath: string;
}

export type EditorStates = Record<string, EditorState>;

export const newEditorState = (): EditorState => ({ ...newFileState(), name: '', category: '', relativePath: '' });

/** The listed files of an overview, each path once (two agents may share one workspace). */
export function listedFiles(overview: MemoryWorkspaceOverview | null): MemoryFileEntry[] {
  const files = overview?.workspace?.files;
  if (!Array.isArray(files)) return [];
  const seen = new Set<string>();
  return files.filter((file) => {
    if (typeof file?.path !== 'string' || file.path === '' || seen.has(file.path)) return false;
    seen.add(file.path);
    return true;
  });
}

/**
 * One editor per listed file, keyed by path: a file still listed keeps what was read and typed,
 * a missing file counts as loaded, files no longer listed are dropped.
 */
export function rebuildEditors(previous: EditorStates, files: readonly MemoryFileEntry[]): EditorStates {
  const next: EditorStates = {};
  for (const file of files) {
    const before = previous[file.path] ?? newEditorState();
    next[file.path] = {
      ...before,
      listed: true,
      exists: file.exists === true,
      path: before.path || file.path,
      name: file.name,
      category: file.category,
      relativePath: file.relativePath,
      loaded: before.loaded || file.exists !== true,
    };
  }
  return next;
}

/** The selection after a new listing: kept while listed, else the first file, else none. */
export function nextSelection(selected: string | null, files: readonly MemoryFileEntry[]): string | null {
  if (selected !== null && files.some((file) => file.path === selected)) return selected;
  return files[0]?.path ?? null;
}

/** The option text of a file in "选择文件". */
export function fileOptionText(file: MemoryFileEntry, exists: boolean): string {
  const agent = file.agentName?.trim() || file.agentId?.trim() || 'main';
  return `${agent} · ${file.name} · ${exists ? '已存在' : '未创建'}`;
}

/** The workspace folder of a file: its own, else its agent's workspace entry. */
export function workspaceOf(file: MemoryFileEntry | undefined, overview: MemoryWorkspaceOverview | null): string {
  if (!file) return '';
  if (file.workspacePath?.trim()) return file.workspacePath;
  const entry = overview?.workspaces?.find((workspace) => workspace.agentId === file.agentId);
  return entry?.workspacePath ?? '';
}

/** The state word of the editor's badge. */
export function editorStateWord(state: EditorState): string {
  if (state.loading) return '读取中';
  if (state.saving) return '自动保存中';
  if (!state.exists) return '未创建';
  return state.content !== state.savedContent ? '待保存' : '已同步';
}
