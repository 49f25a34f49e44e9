import { Eye, EyeOff, LoaderCircle, Plus, RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { Button, inlineSelectClass, Input } from '../../components/ui';
import { errorText } from '../../lib/errors';
import { aiLogger } from '../../lib/logger';
import type { AiConfigOverview, ModelConfig, OfficialProviderPreset } from '../../types/ai';
import type { RegisterBeforeLeave } from '../../types/pages';
import { aiCommands } from './aiCommands';
import {
  CONNECTIVITY_PLACEHOLDER,
  MODEL_TAGS,
  OLLAMA_ID,
  allowedTags,
  apiKindOf,
  defaultRemovedBySave,
  effectiveTags,
  findConfigured,
  findPreset,
  fromConfigured,
  fromSuggested,
  inputKindsOf,
  isDefaultModel,
  modelsToSave,
  ollamaModels,
  ollamaServerBase,
  providerEntries,
  saveNameOf,
  supportedTags,
  tagInfo,
  toPageModel,
  type ProviderEntry,
} from './aiModels';
import { CustomProviderDialog, type CustomProviderDraft } from './components/CustomProviderDialog';
import { DeleteProviderDialog } from './components/DeleteProviderDialog';
import { ModelCard } from './components/ModelCard';
import { ModelDialog, type ModelDraft } from './components/ModelDialog';
import { ProviderList } from './components/ProviderList';
import { TestResultPanel } from './components/TestResultPanel';
import { useAiConfig } from './hooks/useAiConfig';
import { failedResult, testRuns, useTestRuns } from './testRuns';
import { cn } from '../../lib/cn';

export interface AiPageProps {
  registerBeforeLeave: RegisterBeforeLeave;
}

const NEW_MODEL: ModelDraft = { id: '', name: '', tags: ['text'] };
const BADGE = 'rounded-full bg-elevated px-2 py-0.5 text-[11px] font-medium text-text-secondary';

/** Model providers for all agents: catalogue and custom providers, keys, models, default model, tests. */
export function AiPage({ registerBeforeLeave }: AiPageProps) {
  const { catalogue, overview, loading, reload, setPrimaryModel } = useAiConfig();
  const runs = useTestRuns();
  const [selected, setSelected] = useState(OLLAMA_ID);
  const [baseUrl, setBaseUrl] = useState('');
  const [apiKey, setApiKey] = useState('');
  const [showKey, setShowKey] = useState(false);
  const [models, setModels] = useState<ModelConfig[]>([]);
  const [filter, setFilter] = useState('all');
  const [saving, setSaving] = useState(false);
  const [settingDefault, setSettingDefault] = useState<string | null>(null);
  const [syncing, setSyncing] = useState(false);
  const [customApiType, setCustomApiType] = useState('openai-completions');
  const [addOpen, setAddOpen] = useState(false);
  const [editIndex, setEditIndex] = useState<number | null>(null);
  const [customOpen, setCustomOpen] = useState(false);
  const [deleteTarget, setDeleteTarget] = useState<ProviderEntry | null>(null);
  const loadCount = useRef(0);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;

  useEffect(() => {
    registerBeforeLeave(null);
    return () => registerBeforeLeave(null);
  }, [registerBeforeLeave]);

  const fillForm = useCallback(
    (presets: OfficialProviderPreset[], config: AiConfigOverview | null, id: string) => {
      const configured = findConfigured(config, id);
      const preset = findPreset(presets, id);
      const kind = apiKindOf(presets, config, id, customApiType);
      if (configured) {
        setBaseUrl(configured.base_url);
        setApiKey(configured.api_key ?? '');
        setModels(configured.models.map((m) => fromConfigured(m, kind)));
      } else if (preset) {
        setBaseUrl(preset.default_base_url ?? '');
        setApiKey('');
        setModels(preset.suggested_models.map((m) => fromSuggested(m, kind)));
      } else {
        setBaseUrl('');
        setApiKey('');
        setModels([]);
      }
      setShowKey(false);
      setAddOpen(false);
    },
    [customApiType],
  );

  /** Loads both records and fills the form of `id` (or of the first catalogue entry when `id` is unknown). */
  const loadFor = useCallback(
    async (id: string) => {
      const ticket = ++loadCount.current;
      const data = await reload();
      if (ticket !== loadCount.current) return;
      let target = id;
      if (!findPreset(data.catalogue, target) && !findConfigured(data.overview, target) && data.catalogue.length > 0) {
        target = data.catalogue[0].id;
      }
      fillForm(data.catalogue, data.overview, target);
      if (target !== selectedRef.current) {
        selectedRef.current = target;
        setSelected(target);
      }
    },
    [reload, fillForm],
  );

  // A new selection loads afresh (loadFor changes only with the custom API type).
  useEffect(() => {
    void loadFor(selected);
  }, [selected]);

  const select = (id: string) => {
    if (id === selected) {
      void loadFor(id);
    } else {
      setFilter('all');
      setSelected(id);
    }
  };

  const configured = findConfigured(overview, selected);
  const preset = findPreset(catalogue, selected);
  const custom = !preset;
  const saveName = saveNameOf(catalogue, overview, selected);
  const apiKind = apiKindOf(catalogue, overview, selected, customApiType);
  const supported = supportedTags(preset, custom);
  const needsKey = custom || preset.requires_api_key;
  const primary = overview?.primary_model ?? null;
  const key = selected.toLowerCase();
  const runningRef = runs.running[key];
  const testRunning = runningRef !== undefined;
  const result = runs.results[key];
  const shownModels =
    filter === 'all' ? models : models.filter((m) => effectiveTags(m.managerTags, m.input).includes(filter));
  const entries = providerEntries(catalogue, overview);
  const keyArg = apiKey === '' ? null : apiKey;

  const save = async () => {
    if (saveName === '' || apiKind === '') return;
    const list = modelsToSave(models, apiKind);
    if (list.length === 0) {
      window.alert('请至少保留一个模型');
      return;
    }
    const moveDefault = defaultRemovedBySave(primary, saveName, selected, list);
    setSaving(true);
    try {
      await aiCommands.saveProvider({ providerName: saveName, baseUrl, apiKey: keyArg, apiType: apiKind, models: list });
      if (moveDefault) await aiCommands.setPrimaryModel(`${saveName}/${list[0].id}`);
      await loadFor(selectedRef.current);
    } catch (error) {
      window.alert(`保存失败: ${errorText(error)}`);
    } finally {
      setSaving(false);
    }
  };

  const runTest = async () => {
    const provider = selected;
    const modelId = shownModels[0]?.id ?? CONNECTIVITY_PLACEHOLDER;
    if (saveName === '' || apiKind === '') return;
    const list = modelsToSave(models, apiKind);
    if (list.length === 0) {
      testRuns.record(provider, failedResult(provider, modelId, '请先至少添加一个模型'));
      return;
    }
    try {
      await aiCommands.saveProvider({ providerName: saveName, baseUrl, apiKey: keyArg, apiType: apiKind, models: list });
    } catch (error) {
      testRuns.record(provider, failedResult(provider, modelId, `保存全局模型配置失败: ${errorText(error)}`));
      return;
    }
    testRuns.start(provider, `${provider}/${modelId}`);
    try {
      testRuns.record(provider, await aiCommands.testModel(provider, modelId));
    } catch (error) {
      testRuns.record(provider, failedResult(provider, modelId, errorText(error)));
    } finally {
      testRuns.finish(provider);
    }
  };

  const setDefault = async (modelId: string) => {
    const reference = `${selected}/${modelId}`;
    setSettingDefault(reference);
    try {
      await aiCommands.setPrimaryModel(reference);
      setPrimaryModel(reference);
    } catch (error) {
      window.alert(`设置失败: ${errorText(error)}`);
    } finally {
      setSettingDefault(null);
    }
  };

  const clear = async () => {
    const name = preset?.name ?? configured?.name ?? selected;
    if (!window.confirm(`确认清空 ${name} 的相关配置吗？这会移除该 Provider、模型列表以及关联密钥。`)) return;
    setSaving(true);
    try {
      await aiCommands.deleteProvider(saveName);
      const data = await reload();
      const next = data.catalogue.find((p) => p.id !== selected) ?? data.catalogue[0];
      select(next ? next.id : selected);
    } catch (error) {
      window.alert(`清空失败: ${errorText(error)}`);
    } finally {
      setSaving(false);
    }
  };

  const deleteCustom = async () => {
    if (!deleteTarget) return;
    setSaving(true);
    try {
      await aiCommands.deleteProvider(deleteTarget.name);
      const data = await reload();
      const wasSelected = deleteTarget.id.toLowerCase() === selected.toLowerCase();
      select(wasSelected && data.catalogue.length > 0 ? data.catalogue[0].id : selected);
      setDeleteTarget(null);
    } catch (error) {
      window.alert(`删除失败: ${errorText(error)}`);
    } finally {
      setSaving(false);
    }
  };

  const addCustom = async (draft: CustomProviderDraft): Promise<string | null> => {
    setSaving(true);
    try {
      await aiCommands.saveProvider({
        providerName: draft.name,
        baseUrl: draft.baseUrl,
        apiKey: draft.apiKey === '' ? null : draft.apiKey,
        apiType: draft.apiType,
        models: modelsToSave(draft.models, draft.apiType),
      });
      await reload();
      select(draft.name);
      return null;
    } catch (error) {
      return `添加失败: ${errorText(error)}`;
    } finally {
      setSaving(false);
    }
  };

  const syncKey = () => {
    const trimmed = apiKey.trim();
    if (trimmed === '' || saveName === '') return;
    aiCommands.syncApiKey(saveName, trimmed, baseUrl === '' ? null : baseUrl).catch((error) => {
      aiLogger.error('同步 API Key 失败', errorText(error));
    });
  };

  const syncOllama = async () => {
    setSyncing(true);
    try {
      const response = await fetch(`${ollamaServerBase(baseUrl)}/api/tags`);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const list = ollamaModels(await response.json());
      if (list) {
        await aiCommands.saveProvider({
          providerName: OLLAMA_ID,
          baseUrl,
          apiKey: keyArg,
          apiType: preset?.api_type ?? OLLAMA_ID,
          models: list,
        });
        await loadFor(selectedRef.current);
        window.alert('模型列表已同步');
      }
    } catch (error) {
      window.alert(`同步失败，请确保 Ollama 服务正在运行并可通过该地址访问: ${errorText(error)}`);
    } finally {
      setSyncing(false);
    }
  };

  const submitNewModel = (draft: ModelDraft): string | null => {
    const id = draft.id.trim();
    if (id === '') return '请输入模型 ID';
    if (models.some((m) => m.id === id)) return '该模型已存在';
    const tags = allowedTags(draft.tags, [], supported);
    setModels([...models, toPageModel({ id, name: draft.name.trim() || id, managerTags: tags, reasoning: false }, apiKind)]);
    setAddOpen(false);
    return null;
  };

  const submitEdit = (draft: ModelDraft): string | null => {
    if (editIndex === null) return null;
    const id = draft.id.trim();
    if (id === '') return '请输入模型 ID';
    if (models.some((m, i) => i !== editIndex && m.id === id)) return '该模型已存在';
    const tags = allowedTags(draft.tags, [], supported);
    setModels(
      models.map((m, i) =>
        i === editIndex ? { ...m, id, name: draft.name.trim() || id, managerTags: tags, input: inputKindsOf(tags) } : m,
      ),
    );
    setEditIndex(null);
    return null;
  };

  const editing = editIndex !== null ? models[editIndex] : undefined;
  const editInitial: ModelDraft = editing
    ? { id: editing.id, name: editing.name || editing.id, tags: allowedTags(editing.managerTags, editing.input, supported) }
    : NEW_MODEL;
  const canTest =
    baseUrl.trim() !== '' && (!needsKey || apiKey.trim() !== '' || !!configured?.has_api_key) && !saving && !testRunning;
  const testSpinning = runningRef === `${selected}/${models[0]?.id ?? CONNECTIVITY_PLACEHOLDER}`;
  const filterLabel = filter === 'all' ? '全部模态' : tagInfo(filter).label;

  if (loading) {
    return (
      <div data-page="ai" className="flex h-full items-center justify-center py-24">
        <LoaderCircle className="h-6 w-6 animate-spin text-text-tertiary" aria-label="加载中" />
      </div>
    );
  }

  return (
    <div data-page="ai" className="flex min-h-full flex-col">
      <div className="flex flex-1 gap-6 p-6 pb-24">
        <ProviderList
          entries={entries}
          selected={selected}
          onSelect={select}
          onAdd={() => setCustomOpen(true)}
          onDelete={setDeleteTarget}
        />
        <section
          aria-label={`${preset?.name ?? configured?.name ?? selected} 配置`}
          className="flex min-w-0 flex-1 flex-col gap-5 rounded-2xl border border-border-secondary bg-card p-6 shadow-card"
        >
          <header className="flex items-start justify-between gap-3">
            <div>
              <h3 className="text-lg font-semibold text-text-primary">{`${preset?.name ?? configured?.name ?? selected} 配置`}</h3>
              <p className="text-sm text-text-secondary">{custom ? '自定义 API 服务配置' : '本地私有化模型运行环境'}</p>
            </div>
            <span className={BADGE}>全部代理共享</span>
          </header>

          <label className="flex flex-col gap-1.5">
            <span className="flex items-center gap-2 text-sm font-medium text-text-primary">
              API Base URL <span className={BADGE}>全局共享</span>
            </span>
            <Input
              value={baseUrl}
              placeholder="例如: http://127.0.0.1:11434/api"
              onChange={(event) => setBaseUrl(event.target.value)}
            />
          </label>

          {needsKey && (
            <div className="flex flex-col gap-1.5">
              <span className="flex items-center gap-2 text-sm font-medium text-text-primary">
                API Key <span className={BADGE}>自动同步到全部代理</span>
              </span>
              <div className="relative">
                <Input
                  aria-label="API Key"
                  type={showKey ? 'text' : 'password'}
                  autoComplete="off"
                  value={apiKey}
                  placeholder="输入 API Key"
                  onChange={(event) => setApiKey(event.target.value)}
                  onBlur={syncKey}
                  className="pr-10"
                />
                <button
                  type="button"
                  title={showKey ? '隐藏' : '显示'}
                  aria-label={showKey ? '隐藏' : '显示'}
                  onClick={() => setShowKey(!showKey)}
                  className="absolute right-2 top-1/2 -translate-y-1/2 p-1 text-text-tertiary hover:text-text-primary"
                >
                  {showKey ? <EyeOff size={16} /> : <Eye size={16} />}
                </button>
              </div>
              {!configured?.has_api_key && apiKey === '' && (
                <p className="text-xs text-amber-600 dark:text-amber-300">该 Provider 尚未配置密钥，请先输入密钥。保存后会自动同步到全部代理。</p>
              )}
            </div>
          )}

          <div className="flex flex-col gap-3">
            <div className="flex flex-wrap items-center justify-between gap-2">
              <span className="flex items-center gap-2 text-sm font-medium text-text-primary">
                模型列表 <span className={BADGE}>全部代理共享</span>
              </span>
              <div className="flex items-center gap-2">
                <select
                  aria-label="模态筛选"
                  value={filter}
                  onChange={(event) => setFilter(event.target.value)}
                  className={cn('h-9 py-1', inlineSelectClass)}
                >
                  <option value="all">全部模态</option>
                  {MODEL_TAGS.map((t) => (
                    <option key={t.tag} value={t.tag}>
                      {t.label}
                    </option>
                  ))}
                </select>
                <Button variant="secondary" onClick={() => setAddOpen(true)} className="py-1.5">
                  <Plus size={14} />
                  添加模型
                </Button>
              </div>
            </div>
            <p className="text-xs text-text-tertiary">
              这里只维护当前 Provider 的模型清单和主模型。图片理解、音频转写、视频理解脚本等多模态能力，请到单独页面管理。
            </p>
            <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
              {shownModels.map((model) => {
                const index = models.indexOf(model);
                const reference = `${selected}/${model.id}`;
                return (
                  <ModelCard
                    key={`${index}:${model.id}`}
                    model={model}
                    isDefault={isDefaultModel(primary, selected, model.id)}
                    canRemove={models.length > 1 && !testRunning}
                    settingDefault={settingDefault === reference}
                    defaultDisabled={testRunning || settingDefault !== null}
                    onEdit={() => setEditIndex(index)}
                    onRemove={() => setModels(models.filter((_, i) => i !== index))}
                    onToggleReasoning={() =>
                      setModels(models.map((m, i) => (i === index ? { ...m, reasoning: !m.reasoning } : m)))
                    }
                    onSetDefault={() => void setDefault(model.id)}
                  />
                );
              })}
            </div>
            {models.length === 0 && (
              <p className="text-sm text-text-secondary">当前 Provider 还没有可用模型，请先手动添加一个模型 ID。</p>
            )}
            {models.length > 0 && shownModels.length === 0 && (
              <div className="flex flex-col items-start gap-2 text-sm text-text-secondary">
                <p>当前筛选下没有匹配的模型。</p>
                <Button variant="secondary" onClick={() => setFilter('all')} className="py-1.5">
                  查看全部模型
                </Button>
                <p>已筛选：{filterLabel}</p>
              </div>
            )}
            {selected === OLLAMA_ID && (
              <Button variant="secondary" disabled={syncing} onClick={() => void syncOllama()} className="self-start">
                <RefreshCw size={14} className={syncing ? 'animate-spin' : undefined} />
                同步本地模型列表
              </Button>
            )}
            {result && <TestResultPanel result={result} />}
          </div>
        </section>
      </div>

      <div className="sticky bottom-0 flex justify-end gap-3 border-t border-border-secondary bg-card/95 px-6 py-3 backdrop-blur">
        <Button variant="secondary" disabled={!configured || saving} onClick={() => void clear()}>
          清空配置
        </Button>
        <Button variant="secondary" disabled={!canTest} onClick={() => void runTest()}>
          {testSpinning && <LoaderCircle size={14} className="animate-spin" />}
          测试连通性
        </Button>
        <Button disabled={saving} onClick={() => void save()}>
          {saving && <LoaderCircle size={14} className="animate-spin" />}
          保存配置
        </Button>
      </div>

      <ModelDialog
        mode="add"
        isOpen={addOpen}
        initial={NEW_MODEL}
        supported={supported}
        onSubmit={submitNewModel}
        onClose={() => setAddOpen(false)}
      />
      <ModelDialog
        mode="edit"
        isOpen={editIndex !== null}
        initial={editInitial}
        supported={supported}
        onSubmit={submitEdit}
        onClose={() => setEditIndex(null)}
      />
      <CustomProviderDialog
        isOpen={customOpen}
        saving={saving}
        onSubmit={addCustom}
        onClose={() => setCustomOpen(false)}
        onApiTypeChange={setCustomApiType}
      />
      <DeleteProviderDialog
        name={deleteTarget?.name ?? null}
        saving={saving}
        onConfirm={() => void deleteCustom()}
        onClose={() => setDeleteTarget(null)}
      />
    </div>
  );
}
