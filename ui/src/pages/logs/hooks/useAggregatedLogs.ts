import { useEffect, useMemo, useState } from 'react';

import { logStore, type LogEntry } from '../../../lib/logger';
import { filterEntries, moduleOptions, type LevelFilter } from '../aggregate';

export const AGGREGATE_PAGE_STEP = 100;

/** The front end's log store, filtered by level, module and the committed keyword. */
export function useAggregatedLogs(keyword: string) {
  const [entries, setEntries] = useState<LogEntry[]>(() => logStore.getAll());
  const [level, setLevel] = useState<LevelFilter>('all');
  const [module, setModule] = useState('all');
  const [shownCount, setShownCount] = useState(AGGREGATE_PAGE_STEP);

  useEffect(() => {
    setEntries(logStore.getAll());
    return logStore.subscribe(() => setEntries(logStore.getAll()));
  }, []);

  const filtered = useMemo(() => filterEntries(entries, level, module, keyword), [entries, level, module, keyword]);
  const shown = useMemo(() => filtered.slice(-shownCount), [filtered, shownCount]);

  return {
    entries,
    filtered,
    shown,
    hasMore: filtered.length > shown.length,
    modules: useMemo(() => moduleOptions(entries), [entries]),
    level,
    setLevel,
    module,
    setModule,
    showMore: () => setShownCount((n) => n + AGGREGATE_PAGE_STEP),
    clear: () => logStore.clear(),
    filtersSet: level !== 'all' || module !== 'all' || keyword.trim() !== '',
  };
}
