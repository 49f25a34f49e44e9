import { useCallback, useEffect, useRef, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import { isFileLocked, type FileLockView } from '../../../lib/fileLocks';
import {
  applyListing,
  FIRST_BOOTSTRAP_FILE,
  lockPathOf,
  newFileState,
  type FileState,
  type FileStates,
} from '../bootstrapFiles';

export interface BootstrapFilesState {
  files: FileStates;
  selected: string;
  note: string;
  select: (name: string) => void;
  isLocked: (name: string) => boolean;
  /** Typing: ignored for a locked file; clears the note. */
  change: (name: string, content: string) => void;
  /** Writes the file; `force` writes even unchanged content (the create button). */
  save: (name: string, force?: boolean) => Promise<boolean>;
  /** The editor lost focus: saves a changed, unlocked, settled file. */
  leave: (name: string) => void;
}

/**
 * The bootstrap files of the selected agent: listed when the agent changes, the selected file read
 * (only the newest read counts), written on their own.
 */
export function useBootstrapFiles(
  agentId: string | null,
  savedWorkspace: string,
  lockView: FileLockView,
): BootstrapFilesState {
  const [files, setFiles] = useState<FileStates>({});
  const [selected, setSelected] = useState(FIRST_BOOTSTRAP_FILE);
  const [note, setNote] = useState('');
  const filesRef = useRef(files);
  filesRef.current = files;
  const agentRef = useRef(agentId);
  const readSeq = useRef(0);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const patch = useCallback((name: string, change: Partial<FileState>) => {
    setFiles((states) => {
      const next = { ...states, [name]: { ...(states[name] ?? newFileState()), ...change } };
      filesRef.current = next;
      return next;
    });
  }, []);

  useEffect(() => {
    agentRef.current = agentId;
    filesRef.current = {};
    setFiles({});
    setNote('');
    setSelected(FIRST_BOOTSTRAP_FILE);
    if (agentId === null) return;
    // A failed listing is not shown: the read of the selected file still tells what there is.
    BackendApi.listAgentBootstrapFiles(agentId)
      .then((listing) => {
        if (!mounted.current || agentRef.current !== agentId) return;
        setFiles((states) => applyListing(states, Array.isArray(listing) ? listing : []));
      })
      .catch(() => {});
    // A saved change of the workspace moves the files: list and read them again.
  }, [agentId, savedWorkspace]);

  useEffect(() => {
    if (agentId === null) return;
    const seq = ++readSeq.current;
    patch(selected, { loading: true, error: null });
    BackendApi.readAgentBootstrapFile(agentId, selected).then(
      (file) => {
        if (!mounted.current || seq !== readSeq.current) return;
        const content = typeof file?.content === 'string' ? file.content : '';
        patch(selected, {
          exists: file?.exists === true,
          path: typeof file?.path === 'string' ? file.path : '',
          content,
          savedContent: content,
          loaded: true,
          loading: false,
        });
      },
      (error) => {
        if (!mounted.current || seq !== readSeq.current) return;
        patch(selected, { loaded: true, loading: false, error: errorText(error) });
      },
    );
  }, [agentId, savedWorkspace, selected, patch]);

  const isLocked = useCallback(
    (name: string) => isFileLocked(lockPathOf(filesRef.current[name] ?? files[name], savedWorkspace, name), lockView),
    [files, savedWorkspace, lockView],
  );

  const change = useCallback(
    (name: string, content: string) => {
      if (isLocked(name)) return;
      setNote('');
      patch(name, { content });
    },
    [isLocked, patch],
  );

  const save = useCallback(
    async (name: string, force = false) => {
      const state = filesRef.current[name];
      const id = agentRef.current;
      if (!state || state.saving || id === null) return false;
      if (!force && state.content === state.savedContent) return false;
      const text = state.content;
      patch(name, { saving: true, error: null });
      try {
        await BackendApi.writeAgentBootstrapFile(id, name, text);
        if (!mounted.current || agentRef.current !== id) return true;
        // Text typed while the write ran stays in the editor, still to be saved.
        patch(name, { exists: true, loaded: true, savedContent: text, saving: false });
        setNote(`${name} 已自动保存`);
        return true;
      } catch (error) {
        if (!mounted.current || agentRef.current !== id) return false;
        patch(name, { saving: false, error: errorText(error) });
        setNote(`${name} 保存失败`);
        return false;
      }
    },
    [patch],
  );

  const leave = useCallback(
    (name: string) => {
      const state = filesRef.current[name];
      if (!state || isLocked(name) || state.loading || state.saving || state.content === state.savedContent) return;
      void save(name);
    },
    [isLocked, save],
  );

  return { files, selected, note, select: setSelected, isLocked, change, save, leave };
}
