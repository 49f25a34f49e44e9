import { LoaderCircle, X } from 'lucide-react';
import { useState } from 'react';

import { Button, Input, Modal } from '../../../components/ui';
import type { ModelConfig } from '../../../types/ai';
import { toPageModel } from '../aiModels';
import { DialogError } from './DialogError';
import { TagChips } from './TagChips';

export const API_TYPE_CHOICES: { value: string; label: string }[] = [
  { value: 'openai-completions', label: 'OpenAI 兼容 (Chat Completions)' },
  { value: 'openai-responses', label: 'OpenAI Responses' },
  { value: 'anthropic-messages', label: 'Anthropic 兼容 (Messages)' },
  { value: 'google-generative-ai', label: 'Google Generative AI' },
  { value: 'ollama', label: 'Ollama' },
];

export interface CustomProviderDraft {
  name: string;
  baseUrl: string;
  apiKey: string;
  apiType: string;
  models: ModelConfig[];
}

export interface CustomProviderDialogProps {
  isOpen: boolean;
  saving: boolean;
  /** Saves the provider; a returned text is shown as the dialog's error, null closes it. */
  onSubmit: (draft: CustomProviderDraft) => Promise<string | null>;
  onClose: () => void;
  /** The API type chosen so far, which the page uses as a custom provider's kind. */
  onApiTypeChange: (apiType: string) => void;
}

const LABEL = 'flex flex-col gap-1.5 text-sm font-medium text-text-primary';
const EMPTY: CustomProviderDraft = { name: '', baseUrl: '', apiKey: '', apiType: 'openai-completions', models: [] };

/** "添加自定义 Provider": a provider of the user's own with at least one text model. */
export function CustomProviderDialog({ isOpen, saving, onSubmit, onClose, onApiTypeChange }: CustomProviderDialogProps) {
  const [draft, setDraft] = useState<CustomProviderDraft>(EMPTY);
  const [modelId, setModelId] = useState('');
  const [modelName, setModelName] = useState('');
  const [error, setError] = useState('');

  const resetModelFields = () => {
    setModelId('');
    setModelName('');
  };
  const close = () => {
    setError('');
    resetModelFields();
    onClose();
  };
  const typedModel = (): ModelConfig | null => {
    const id = modelId.trim();
    if (id === '') return null;
    return toPageModel({ id, name: modelName.trim() || id, managerTags: ['text'], reasoning: false }, draft.apiType);
  };
  const isPending = (model: ModelConfig) => draft.models.some((m) => m.id === model.id);
  const addModel = () => {
    const model = typedModel();
    if (model === null) return;
    if (isPending(model)) {
      setError('该模型已存在');
      return;
    }
    setDraft({ ...draft, models: [...draft.models, model] });
    setError('');
    resetModelFields();
  };
  const onModelEnter = (event: React.KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      addModel();
    }
  };
  const submit = async () => {
    // A model ID typed but not yet added counts, as if its add button had been pressed; one
    // already in the list is there already.
    const typed = typedModel();
    const current = typed !== null && !isPending(typed) ? { ...draft, models: [...draft.models, typed] } : draft;
    if (typed !== null) {
      setDraft(current);
      resetModelFields();
    }
    if (current.name.trim() === '' || current.baseUrl.trim() === '') {
      setError('名称和 API Base URL 不能为空');
      return;
    }
    if (current.models.length === 0) {
      setError('请至少添加一个模型');
      return;
    }
    setError('');
    const problem = await onSubmit(current);
    if (problem) {
      setError(problem);
      return;
    }
    setDraft(EMPTY);
    setError('');
    resetModelFields();
    onClose();
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={close}
      title="添加自定义 Provider"
      panelClassName="max-w-2xl"
      footer={
        <>
          {/* The error sits beside the buttons, in view however far the form is scrolled. */}
          <div className="mr-auto min-w-0 flex-1 self-center">
            <DialogError text={error} />
          </div>
          <Button variant="secondary" onClick={close}>
            取消
          </Button>
          <Button disabled={saving} onClick={() => void submit()}>
            {saving && <LoaderCircle size={14} className="animate-spin" />}
            确定添加
          </Button>
        </>
      }
    >
      <label className={LABEL}>
        Provider 名称 *
        <Input
          value={draft.name}
          placeholder="例如: custom-ai, local-api"
          onChange={(event) => setDraft({ ...draft, name: event.target.value })}
        />
      </label>
      <label className={LABEL}>
        API Base URL *
        <Input
          value={draft.baseUrl}
          placeholder="例如: https://api.example.com/v1"
          onChange={(event) => setDraft({ ...draft, baseUrl: event.target.value })}
        />
      </label>
      <label className={LABEL}>
        API Key (可选)
        <Input
          type="password"
          autoComplete="off"
          value={draft.apiKey}
          placeholder="sk-..."
          onChange={(event) => setDraft({ ...draft, apiKey: event.target.value })}
        />
      </label>
      <label className={LABEL}>
        API 类型
        <select
          value={draft.apiType}
          onChange={(event) => {
            setDraft({ ...draft, apiType: event.target.value });
            onApiTypeChange(event.target.value);
          }}
          className="h-10 rounded-lg border border-border-primary bg-card px-3 text-sm"
        >
          {API_TYPE_CHOICES.map((choice) => (
            <option key={choice.value} value={choice.value}>
              {choice.label}
            </option>
          ))}
        </select>
      </label>
      <div className={LABEL}>
        配置模型 *
        {draft.models.length > 0 && (
          <ul className="flex flex-col gap-2" aria-label="待添加的模型">
            {draft.models.map((model) => (
              <li key={model.id} className="flex items-center gap-3 rounded-lg border border-border-secondary px-3 py-2">
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm text-text-primary">{model.name || model.id}</div>
                  <code className="text-xs text-text-secondary">{model.id}</code>
                </div>
                <TagChips tags={model.managerTags} />
                <button
                  type="button"
                  aria-label={`移除 ${model.id}`}
                  onClick={() => setDraft({ ...draft, models: draft.models.filter((m) => m.id !== model.id) })}
                  className="text-text-tertiary hover:text-red-500"
                >
                  <X size={14} />
                </button>
              </li>
            ))}
          </ul>
        )}
        <Input
          aria-label="模型 ID"
          value={modelId}
          placeholder="输入模型 ID (如 gpt-5.5, qwen-vl-max-latest)"
          onChange={(event) => setModelId(event.target.value)}
          onKeyDown={onModelEnter}
        />
        <Input
          aria-label="模型显示名称"
          value={modelName}
          placeholder="模型显示名称，可留空"
          onChange={(event) => setModelName(event.target.value)}
          onKeyDown={onModelEnter}
        />
        <span>能力标签 *</span>
        <TagChips tags={['text']} offered={['text']} onToggle={() => {}} />
        <span className="text-xs font-normal text-text-secondary">
          自定义 Provider 默认只允许文本处理。若要接入图片、音频、视频等多模态，请使用 OpenClaw 已内置的对应 Provider， 或在多模态页面改用 CLI / 脚本方案集成。
        </span>
        <Button variant="secondary" disabled={modelId.trim() === ''} onClick={addModel} className="self-start">
          添加模型
        </Button>
      </div>
    </Modal>
  );
}
