import { useCallback, useEffect, useRef, useState } from 'react';

import { errorText } from '../../../lib/errors';
import { aiLogger } from '../../../lib/logger';
import type { AiConfigOverview, OfficialProviderPreset } from '../../../types/ai';
import { aiCommands } from '../aiCommands';

export interface AiConfigState {
  catalogue: OfficialProviderPreset[];
  overview: AiConfigOverview | null;
  /** True until the first load has ended. */
  loading: boolean;
  /** Loads both records; resolves with them (the previous ones after a failure, which is logged). */
  reload: () => Promise<{ catalogue: OfficialProviderPreset[]; overview: AiConfigOverview | null }>;
  setPrimaryModel: (reference: string) => void;
}

/** The catalogue and the configuration overview, loaded together. */
export function useAiConfig(): AiConfigState {
  const [catalogue, setCatalogue] = useState<OfficialProviderPreset[]>([]);
  const [overview, setOverview] = useState<AiConfigOverview | null>(null);
  const [loading, setLoading] = useState(true);
  const latest = useRef<{ catalogue: OfficialProviderPreset[]; overview: AiConfigOverview | null }>({
    catalogue: [],
    overview: null,
  });
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const reload = useCallback(async () => {
    try {
      const [presets, config] = await Promise.all([aiCommands.getOfficialProviders(), aiCommands.getAiConfig()]);
      latest.current = { catalogue: Array.isArray(presets) ? presets : [], overview: config ?? null };
      if (mounted.current) {
        setCatalogue(latest.current.catalogue);
        setOverview(latest.current.overview);
      }
    } catch (error) {
      aiLogger.error('加载 AI 配置失败', errorText(error));
    } finally {
      if (mounted.current) setLoading(false);
    }
    return latest.current;
  }, []);

  const setPrimaryModel = useCallback((reference: string) => {
    setOverview((current) => (current ? { ...current, primary_model: reference } : current));
  }, []);

  return { catalogue, overview, loading, reload, setPrimaryModel };
}
