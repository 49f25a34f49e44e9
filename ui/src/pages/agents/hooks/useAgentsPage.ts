import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { BackendApi } from '../../../lib/api';
import { errorText } from '../../../lib/errors';
import { fileLockViewOf, readFileLockView, type FileLockView } from '../../../lib/fileLocks';
import type { AgentConfig } from '../../../types/agents';
import { newAgentRecord, sortAgents, withAgent, type CreateInput } from '../agentForm';
import { allChannelRoutes, pruneWeixinBindings, type ChannelRecord, type ChannelRoutes } from '../channelRoutes';

export interface ResultMessage {
  success: boolean;
  message: string;
}

export interface AgentsPageState {
  loading: boolean;
  agents: AgentConfig[];
  availableModels: string[];
  routes: ChannelRoutes[];
  lockView: FileLockView;
  selectedId: string | null;
  /** The saved record of the selection. */
  saved: AgentConfig | null;
  working: AgentConfig | null;
  result: ResultMessage | null;
  saving: boolean;
  deleting: boolean;
  select: (id: string) => void;
  edit: (change: (agent: AgentConfig) => AgentConfig) => void;
  setResult: (result: ResultMessage | null) => void;
  create: (input: CreateInput) => Promise<void>;
  save: () => Promise<void>;
  remove: () => Promise<void>;
}

const asList = <T,>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

/** The agents page's data: the four sources, the selection with its working copy, save, create and delete. */
export function useAgentsPage(onShowAgentsNavChange: (show: boolean) => void): AgentsPageState {
  const [loading, setLoading] = useState(true);
  const [agents, setAgents] = useState<AgentConfig[]>([]);
  const [availableModels, setAvailableModels] = useState<string[]>([]);
  const [channels, setChannels] = useState<ChannelRecord[]>([]);
  const [channelsLoaded, setChannelsLoaded] = useState(false);
  const [lockView, setLockView] = useState<FileLockView>(() => fileLockViewOf(false, []));
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [working, setWorking] = useState<AgentConfig | null>(null);
  const [result, setResult] = useState<ResultMessage | null>(null);
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const mounted = useRef(true);

  const fetchAgents = useCallback(async () => {
    const list = sortAgents(asList<AgentConfig>(await BackendApi.getAgentsList()));
    if (mounted.current) setAgents(list);
    return list;
  }, []);

  useEffect(() => {
    mounted.current = true;
    void Promise.allSettled([
      fetchAgents(),
      BackendApi.getAIConfig().then((overview) => {
        const models = (overview as { available_models?: unknown } | null)?.available_models;
        if (mounted.current) setAvailableModels(asList<unknown>(models).filter((m): m is string => typeof m === 'string'));
      }),
      BackendApi.getChannelsConfig().then((records) => {
        if (!mounted.current) return;
        setChannels(asList<ChannelRecord>(records));
        setChannelsLoaded(true);
      }),
      BackendApi.getConfig().then((config) => {
        if (mounted.current) setLockView(readFileLockView(config));
      }),
    ]).then((outcomes) => {
      if (!mounted.current) return;
      const failed = outcomes.find((o): o is PromiseRejectedResult => o.status === 'rejected');
      if (failed) setResult({ success: false, message: errorText(failed.reason) });
      setLoading(false);
    });
    return () => {
      mounted.current = false;
    };
  }, [fetchAgents]);

  // Keep a selection while there are agents: the first one when none or a vanished one is selected.
  useEffect(() => {
    if (agents.length === 0) {
      setSelectedId(null);
      setWorking(null);
    } else if (selectedId === null || !agents.some((agent) => agent.id === selectedId)) {
      setSelectedId(agents[0].id);
      setWorking({ ...agents[0] });
    }
  }, [agents, selectedId]);

  const routes = useMemo(() => allChannelRoutes(channels), [channels]);

  // WeChat routes must name an account the channel still has. Until the channel list has been
  // read there is nothing to check them against, so they stay.
  useEffect(() => {
    if (!channelsLoaded || !working) return;
    const pruned = pruneWeixinBindings(working, routes);
    if (pruned !== working) setWorking(pruned);
  }, [channelsLoaded, routes, working]);

  const select = useCallback(
    (id: string) => {
      const record = agents.find((agent) => agent.id === id);
      if (!record) return;
      setSelectedId(id);
      setResult(null);
      setWorking({ ...record });
    },
    [agents],
  );

  const edit = useCallback((change: (agent: AgentConfig) => AgentConfig) => {
    setWorking((current) => (current ? change(current) : current));
  }, []);

  const create = useCallback(
    async (input: CreateInput) => {
      setResult(null);
      const record = newAgentRecord(input);
      try {
        await BackendApi.saveAgent(record);
        onShowAgentsNavChange(true);
        setAgents((list) => withAgent(list, record));
        setSelectedId(record.id);
        setWorking({ ...record });
        const list = await fetchAgents();
        const reloaded = list.find((agent) => agent.id === record.id);
        if (reloaded && mounted.current) setWorking({ ...reloaded });
        if (mounted.current) setResult({ success: true, message: `${record.name} 已创建` });
      } catch (error) {
        if (mounted.current) setResult({ success: false, message: errorText(error) });
      }
    },
    [fetchAgents, onShowAgentsNavChange],
  );

  const save = useCallback(async () => {
    if (!working) return;
    const copy = working;
    setSaving(true);
    setResult(null);
    try {
      await BackendApi.saveAgent(copy);
      onShowAgentsNavChange(true);
      const list = await fetchAgents();
      const reloaded = list.find((agent) => agent.id === copy.id);
      if (!mounted.current) return;
      if (reloaded) {
        setSelectedId(reloaded.id);
        setWorking({ ...reloaded });
      }
      setResult({ success: true, message: `${copy.name} 已保存` });
    } catch (error) {
      if (mounted.current) setResult({ success: false, message: errorText(error) });
    } finally {
      if (mounted.current) setSaving(false);
    }
  }, [working, fetchAgents, onShowAgentsNavChange]);

  const saved = useMemo(() => agents.find((agent) => agent.id === selectedId) ?? null, [agents, selectedId]);

  const remove = useCallback(async () => {
    if (!saved) return;
    const { id, name } = saved;
    setDeleting(true);
    try {
      await BackendApi.deleteAgent(id);
      if (!mounted.current) return;
      setSelectedId(null);
      setWorking(null);
      await fetchAgents();
      if (mounted.current) setResult({ success: true, message: `${name} 已删除` });
    } catch (error) {
      if (mounted.current) setResult({ success: false, message: errorText(error) });
    } finally {
      if (mounted.current) setDeleting(false);
    }
  }, [saved, fetchAgents]);

  return {
    loading,
    agents,
    availableModels,
    routes,
    lockView,
    selectedId,
    saved,
    working,
    result,
    saving,
    deleting,
    select,
    edit,
    setResult,
    create,
    save,
    remove,
  };
}
