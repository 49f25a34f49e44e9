import { useCallback, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import { indexResultMessage, memoryHint, statusSummary } from '../memoryView';
import type { MemoryFilesState } from './useMemoryFiles';
import type { MemoryStatusState } from './useMemoryStatus';
import { useMounted } from './useMounted';

export interface MemoryActionsState {
  notice: string;
  indexMessage: string;
  indexing: boolean;
  toggling: boolean;
  repairing: boolean;
  starting: boolean;
  rebuildIndex: () => Promise<void>;
  toggleSearch: () => Promise<void>;
  repair: () => Promise<void>;
  startService: () => Promise<void>;
  /** The green notice of an action done elsewhere on the page. */
  setNotice: (text: string) => void;
}

/** The status area's actions: index rebuild, the switch, the quick repair and the gateway start. */
export function useMemoryActions(
  status: MemoryStatusState,
  files: MemoryFilesState,
  loadLive: () => Promise<void>,
): MemoryActionsState {
  const [notice, setNotice] = useState('');
  const [indexMessage, setIndexMessage] = useState('');
  const [indexing, setIndexing] = useState(false);
  const [toggling, setToggling] = useState(false);
  const [repairing, setRepairing] = useState(false);
  const [starting, setStarting] = useState(false);
  const mounted = useMounted();
  const { load: loadStatus, setStatusError, setSearchEnabled, searchEnabled } = status;
  const { load: loadOverview, clearSaveNotice } = files;

  const reloadAll = useCallback(async () => {
    await loadStatus();
    await loadOverview();
    await loadLive();
  }, [loadStatus, loadOverview, loadLive]);

  const rebuildIndex = useCallback(async () => {
    setIndexing(true);
    setNotice('');
    setIndexMessage('');
    clearSaveNotice();
    setStatusError(null);
    try {
      const result = await BackendApi.indexMemory(undefined, true);
      const fresh = await loadStatus();
      await loadOverview();
      if (mounted.current) setIndexMessage(indexResultMessage(statusSummary(fresh), result));
    } catch (error) {
      if (mounted.current) setStatusError(memoryHint(errorText(error)));
    } finally {
      if (mounted.current) setIndexing(false);
    }
  }, [clearSaveNotice, loadOverview, loadStatus, mounted, setStatusError]);

  const toggleSearch = useCallback(async () => {
    const enabled = !(searchEnabled === true);
    setToggling(true);
    try {
      const answer = await BackendApi.setMemorySearchEnabled(enabled);
      if (!mounted.current) return;
      setSearchEnabled(enabled);
      setNotice(typeof answer === 'string' ? answer : '');
      await loadStatus();
      await loadOverview();
    } catch (error) {
      if (mounted.current) setStatusError(`切换 Memory Search 失败: ${memoryHint(errorText(error))}`);
    } finally {
      if (mounted.current) setToggling(false);
    }
  }, [loadOverview, loadStatus, mounted, searchEnabled, setSearchEnabled, setStatusError]);

  const repair = useCallback(async () => {
    setRepairing(true);
    try {
      const answer = await BackendApi.repairMemoryPluginConfig();
      if (!mounted.current) return;
      setNotice(typeof answer === 'string' ? answer : '');
      await reloadAll();
    } catch (error) {
      if (mounted.current) setStatusError(`启用 Memory CLI 失败: ${memoryHint(errorText(error))}`);
    } finally {
      if (mounted.current) setRepairing(false);
    }
  }, [mounted, reloadAll, setStatusError]);

  const startService = useCallback(async () => {
    setStarting(true);
    try {
      await BackendApi.startService();
      if (!mounted.current) return;
      setNotice('服务已启动，正在重新探测 Memory 状态');
      await reloadAll();
    } catch (error) {
      if (mounted.current) setStatusError(`启动服务失败: ${memoryHint(errorText(error))}`);
    } finally {
      if (mounted.current) setStarting(false);
    }
  }, [mounted, reloadAll, setStatusError]);

  return {
    notice,
    indexMessage,
    indexing,
    toggling,
    repairing,
    starting,
    rebuildIndex,
    toggleSearch,
    repair,
    startService,
    setNotice,
  };
}
