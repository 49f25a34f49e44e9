import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import type { SkillListItem } from '../../../types/skills';
import { readSkillsCache, writeSkillsCache } from '../skillsView';

export interface SkillsListState {
  list: SkillListItem[];
  setList: Dispatch<SetStateAction<SkillListItem[]>>;
  /** True only until the cache has been read. */
  loading: boolean;
  /** True while the first request after entering runs. */
  scanning: boolean;
  /** Why the last request failed; null after one that succeeded. */
  loadError: string | null;
  /** Requests the list; a failure keeps what is shown and sets `loadError`. */
  refresh: () => Promise<void>;
}

/** The skills list: the cached one at once, then the core's, which replaces list and cache. */
export function useSkillsList(): SkillsListState {
  const [list, setList] = useState<SkillListItem[]>([]);
  const [loading, setLoading] = useState(true);
  const [scanning, setScanning] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const mounted = useRef(true);

  const refresh = useCallback(async () => {
    try {
      const items = await BackendApi.getSkillsList();
      const received = Array.isArray(items) ? items : [];
      writeSkillsCache(received);
      if (mounted.current) {
        setList(received);
        setLoadError(null);
      }
    } catch (error) {
      console.error('获取技能列表失败:', error);
      if (mounted.current) setLoadError(errorText(error));
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    const cached = readSkillsCache();
    if (cached.length > 0) setList(cached);
    setLoading(false);
    setScanning(true);
    void refresh().finally(() => {
      if (mounted.current) setScanning(false);
    });
    return () => {
      mounted.current = false;
    };
  }, [refresh]);

  return { list, setList, loading, scanning, loadError, refresh };
}
