import { useCallback, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import { firstArray, memoryHint, SEARCH_RESULT_KEYS } from '../memoryView';
import { useMounted } from './useMounted';

export interface MemorySearchState {
  query: string;
  setQuery: (query: string) => void;
  results: unknown[];
  searched: boolean;
  error: string | null;
  searching: boolean;
  search: () => Promise<void>;
}

/** "搜索记忆": one query at a time, up to eight results. */
export function useMemorySearch(): MemorySearchState {
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<unknown[]>([]);
  const [searched, setSearched] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const mounted = useMounted();

  const search = useCallback(async () => {
    const trimmed = query.trim();
    if (trimmed === '') return;
    setSearching(true);
    setError(null);
    try {
      const answer = await BackendApi.searchMemory(trimmed, undefined, 8);
      if (!mounted.current) return;
      setResults(firstArray(answer, SEARCH_RESULT_KEYS));
      setSearched(true);
    } catch (failure) {
      if (!mounted.current) return;
      setResults([]);
      setError(memoryHint(errorText(failure)));
    } finally {
      if (mounted.current) setSearching(false);
    }
  }, [mounted, query]);

  return { query, setQuery, results, searched, error, searching, search };
}
