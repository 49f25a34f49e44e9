import { Check, LoaderCircle, X } from 'lucide-react';

import { Switch } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import type { ModelConfig } from '../../../types/ai';
import { effectiveTags } from '../aiModels';
import { TagChips } from './TagChips';

export interface ModelCardProps {
  model: ModelConfig;
  isDefault: boolean;
  canRemove: boolean;
  settingDefault: boolean;
  defaultDisabled: boolean;
  onEdit: () => void;
  onRemove: () => void;
  onToggleReasoning: () => void;
  onSetDefault: () => void;
}

/** One model of the working list; clicking it opens the edit dialog. */
export function ModelCard({
  model,
  isDefault,
  canRemove,
  settingDefault,
  defaultDisabled,
  onEdit,
  onRemove,
  onToggleReasoning,
  onSetDefault,
}: ModelCardProps) {
  return (
    <article
      aria-label={model.name || model.id}
      data-model-id={model.id}
      onClick={onEdit}
      className={cn(
        'flex cursor-pointer flex-col gap-3 rounded-2xl border bg-card p-4 shadow-card transition-colors hover:border-accent/50',
        isDefault ? 'border-accent/60' : 'border-border-secondary',
      )}
    >
      <div className="flex items-start justify-between gap-2">
        <h4 className="truncate font-semibold text-text-primary">{model.name || model.id}</h4>
        {isDefault ? (
          <Check size={16} className="shrink-0 text-accent" aria-label="默认模型" />
        ) : (
          <button
            type="button"
            title="移除模型"
            aria-label={`移除模型 ${model.id}`}
            disabled={!canRemove}
            onClick={(event) => {
              event.stopPropagation();
              onRemove();
            }}
            className="shrink-0 rounded p-0.5 text-text-tertiary transition-colors hover:text-red-500 disabled:cursor-not-allowed disabled:opacity-40"
          >
            <X size={16} />
          </button>
        )}
      </div>
      <TagChips tags={effectiveTags(model.managerTags, model.input)} />
      <div>
        <div className="text-[10px] font-semibold uppercase tracking-wider text-text-tertiary">Model ID</div>
        <code className="break-all text-xs text-text-secondary">{model.id}</code>
      </div>
      <div className="flex items-center justify-between gap-2" onClick={(event) => event.stopPropagation()}>
        <div>
          <div className="text-sm font-medium text-text-primary">思考模式</div>
          <div className="text-xs text-text-tertiary">{model.reasoning ? '保存时写入 reasoning: true' : '默认关闭'}</div>
        </div>
        <Switch aria-label={`思考模式 ${model.id}`} checked={model.reasoning} onCheckedChange={onToggleReasoning} />
      </div>
      <div className="flex items-center justify-between gap-2">
        <span className="text-xs text-text-tertiary">点击卡片可编辑</span>
        {isDefault ? (
          <span className="rounded-full bg-accent/10 px-2 py-0.5 text-xs font-medium text-accent">当前默认</span>
        ) : (
          <button
            type="button"
            disabled={defaultDisabled}
            onClick={(event) => {
              event.stopPropagation();
              onSetDefault();
            }}
            className="inline-flex items-center gap-1 rounded-lg border border-border-secondary px-2 py-1 text-xs font-medium text-text-secondary transition-colors hover:bg-elevated disabled:cursor-not-allowed disabled:opacity-50"
          >
            {settingDefault && <LoaderCircle size={12} className="animate-spin" />}
            {settingDefault ? '设置中' : '设为默认'}
          </button>
        )}
      </div>
    </article>
  );
}
