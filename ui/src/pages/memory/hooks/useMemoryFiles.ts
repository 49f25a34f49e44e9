import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import { fileLockViewOf, isFileLocked, readFileLockView, type FileLockView } from '../../../lib/fileLocks';
import type { MemoryFileContent, MemoryFileEntry, MemoryWorkspaceOverview } from '../../../types/memory';
import {
  listedFiles,
  nextSelection,
  rebuildEditors,
  type EditorState,
  type EditorStates,
} from '../memoryFiles';
import { useMounted } from './useMounted';

export interface MemoryFilesState {
  overview: MemoryWorkspaceOverview | null;
  overviewError: string | null;
  /** True while an overview load runs. */
  loading: boolean;
  /** True once an overview load has ended. */
  loaded: boolean;
  files: MemoryFileEntry[];
  editors: EditorStates;
  selected: string | null;
  select: (path: string) => void;
  lockView: FileLockView;
  isLocked: (path: string) => boolean;
  saveNotice: string;
  clearSaveNotice: () => void;
  load: () => Promise<void>;
  /** Typing: ignored for a locked file. */
  change: (path: string, content: string) => void;
  /** Writes the file; `force` writes unchanged content too (the create button). */
  save: (path: string, force?: boolean) => Promise<boolean>;
  /** The editor lost focus: saves a changed, unlocked, settled file. */
  leave: (path: string) => void;
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/**
 * The memory files of every workspace: listed by the overview, the selected one read (only the
 * newest read counts), each written on its own and then listed again.
 */
export function useMemoryFiles(inside: boolean, onConfig: (config: unknown) => void): MemoryFilesState {
  const [overview, setOverview] = useState<MemoryWorkspaceOverview | null>(null);
  const [overviewError, setOverviewError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [editors, setEditors] = useState<EditorStates>({});
  const [selected, setSelected] = useState<string | null>(null);
  const [lockView, setLockView] = useState<FileLockView>(() => fileLockViewOf(false, []));
  const [saveNotice, setSaveNotice] = useState('');
  // Bumped by every listing: the selected file is read again after each one.
  const [listing, setListing] = useState(0);
  const editorsRef = useRef(editors);
  editorsRef.current = editors;
  const readSeq = useRef(0);
  const readPath = useRef<string | null>(null);
  // The newest read begun for each path: an older one ending must not end its "loading".
  const newestReadOf = useRef(new Map<string, number>());
  const mounted = useMounted();

  const patch = useCallback((path: string, change: (state: EditorState) => Partial<EditorState>) => {
    setEditors((states) => {
      const before = states[path];
      if (!before) return states;
      const next = { ...states, [path]: { ...before, ...change(before) } };
      editorsRef.current = next;
      return next;
    });
  }, []);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const [answer, config] = await Promise.all([
        BackendApi.getMemoryWorkspaceOverview() as Promise<MemoryWorkspaceOverview>,
        BackendApi.getConfig(),
      ]);
      if (!mounted.current) return;
      const files = listedFiles(answer);
      setOverview(answer);
      setOverviewError(null);
      onConfig(config);
      setLockView(readFileLockView(config));
      setEditors((states) => {
        const next = rebuildEditors(states, files);
        editorsRef.current = next;
        return next;
      });
      setSelected((current) => nextSelection(current, files));
      setListing((count) => count + 1);
    } catch (error) {
      if (!mounted.current) return;
      setOverview(null);
      setEditors({});
      editorsRef.current = {};
      setOverviewError(errorText(error));
    } finally {
      if (mounted.current) {
        setLoading(false);
        setLoaded(true);
      }
    }
  }, [mounted, onConfig]);

  useEffect(() => {
    if (!inside || selected === null || listing === 0) return;
    const path = selected;
    const seq = ++readSeq.current;
    readPath.current = path;
    newestReadOf.current.set(path, seq);
    patch(path, () => ({ loading: true, error: null }));
    BackendApi.readMemoryWorkspacePath(path).then(
      (answer) => {
        if (!mounted.current) return;
        if (seq !== readSeq.current) {
          if (newestReadOf.current.get(path) === seq) patch(path, () => ({ loading: false }));
          return;
        }
        const file = answer as MemoryFileContent | null;
        const content = text(file?.content);
        patch(path, (state) => ({
          exists: file?.exists === true,
          path: text(file?.path) || state.path,
          // Text typed and not yet saved outlives a new read of the file.
          content: state.content !== state.savedContent ? state.content : content,
          savedContent: content,
          loaded: true,
          loading: false,
        }));
      },
      (error) => {
        if (!mounted.current) return;
        // A file never read stays unloaded: an empty editor saved over it would replace its text.
        if (seq === readSeq.current) patch(path, () => ({ loading: false, error: errorText(error) }));
        else if (newestReadOf.current.get(path) === seq) patch(path, () => ({ loading: false }));
      },
    );
  }, [inside, selected, listing, patch, mounted]);

  const isLocked = useCallback(
    (path: string) => isFileLocked(editors[path]?.path || path, lockView),
    [editors, lockView],
  );

  const change = useCallback(
    (path: string, content: string) => {
      if (isLocked(path)) return;
      patch(path, () => ({ content }));
    },
    [isLocked, patch],
  );

  const save = useCallback(
    async (path: string, force = false) => {
      const state = editorsRef.current[path];
      if (!state || state.saving || isLocked(path) || (state.exists && !state.loaded)) return false;
      if (!force && state.content === state.savedContent) return false;
      const sent = state.content;
      const name = state.name || '文件';
      patch(path, () => ({ saving: true, error: null }));
      try {
        const answer = (await BackendApi.writeMemoryWorkspacePath(state.path || path, sent)) as MemoryFileContent | null;
        if (!mounted.current) return true;
        // A read of this file begun before the write would bring back the old text.
        if (readPath.current === path) readSeq.current += 1;
        const written = typeof answer?.content === 'string' ? answer.content : sent;
        patch(path, (now) => ({
          exists: true,
          loaded: true,
          saving: false,
          path: text(answer?.path) || now.path,
          // Text typed while the write ran stays in the editor, still to be saved.
          content: now.content === sent ? written : now.content,
          savedContent: written,
        }));
        setSaveNotice(`${name} 已保存`);
        void load();
        return true;
      } catch (error) {
        if (!mounted.current) return false;
        patch(path, () => ({ saving: false, error: errorText(error) }));
        setSaveNotice(`${name} 保存失败`);
        return false;
      }
    },
    [isLocked, patch, mounted, load],
  );

  const leave = useCallback(
    (path: string) => {
      const state = editorsRef.current[path];
      if (!state || isLocked(path) || !state.loaded || state.saving || state.content === state.savedContent) return;
      void save(path);
    },
    [isLocked, save],
  );

  return {
    overview,
    overviewError,
    loading,
    loaded,
    files: listedFiles(overview),
    editors,
    selected,
    select: setSelected,
    lockView,
    isLocked,
    saveNotice,
    clearSaveNotice: () => setSaveNotice(''),
    load,
    change,
    save,
    leave,
  };
}
