import { useCallback, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import { CANDIDATE_KEYS, explanationSelector, firstArray, memoryHint } from '../memoryView';
import { useMounted } from './useMounted';

export interface ExplanationState {
  open: boolean;
  selector: string;
  result: unknown;
  error: string | null;
  loading: boolean;
}

export interface PromotionState {
  candidates: unknown[];
  error: string | null;
  previewing: boolean;
  applying: boolean;
  /** "预览候选" (false) or "应用提升" (true). */
  promote: (apply: boolean) => Promise<void>;
  explanation: ExplanationState;
  explain: (candidate: unknown) => Promise<void>;
  closeExplanation: () => void;
}

const CLOSED: ExplanationState = { open: false, selector: '', result: null, error: null, loading: false };

/** "提升候选": preview and apply with up to eight candidates, and the explanation of one. */
export function usePromotion(onNotice: (text: string) => void, reloadStatus: () => Promise<unknown>): PromotionState {
  const [candidates, setCandidates] = useState<unknown[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [previewing, setPreviewing] = useState(false);
  const [applying, setApplying] = useState(false);
  const [explanation, setExplanation] = useState<ExplanationState>(CLOSED);
  const mounted = useMounted();

  const promote = useCallback(
    async (apply: boolean) => {
      const setBusy = apply ? setApplying : setPreviewing;
      setBusy(true);
      setError(null);
      try {
        const answer = await BackendApi.promoteMemory(undefined, apply, 8, undefined, false);
        if (!mounted.current) return;
        setCandidates(firstArray(answer, CANDIDATE_KEYS));
        onNotice(apply ? '已执行记忆提升' : '已刷新提升候选');
        if (apply) await reloadStatus();
      } catch (failure) {
        if (!mounted.current) return;
        setCandidates([]);
        setError(memoryHint(errorText(failure)));
      } finally {
        if (mounted.current) setBusy(false);
      }
    },
    [mounted, onNotice, reloadStatus],
  );

  const explain = useCallback(
    async (candidate: unknown) => {
      const selector = explanationSelector(candidate);
      if (selector === null) {
        setExplanation({
          ...CLOSED,
          open: true,
          error: '当前候选缺少可用于解释的 selector / key / path / snippet。',
        });
        return;
      }
      setExplanation({ ...CLOSED, open: true, selector, loading: true });
      try {
        const result = await BackendApi.explainMemoryPromotion(selector, undefined, false);
        if (!mounted.current) return;
        setExplanation((now) => (now.selector === selector && now.open ? { ...now, result, loading: false } : now));
      } catch (failure) {
        if (!mounted.current) return;
        // Shown as it came: the explanation's own text tells the cause best.
        setExplanation((now) =>
          now.selector === selector && now.open ? { ...now, error: errorText(failure), loading: false } : now,
        );
      }
    },
    [mounted],
  );

  return {
    candidates,
    error,
    previewing,
    applying,
    promote,
    explanation,
    explain,
    closeExplanation: () => setExplanation(CLOSED),
  };
}
