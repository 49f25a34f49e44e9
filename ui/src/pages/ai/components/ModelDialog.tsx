import { useEffect, useState } from 'react';

import { Button, Input, Modal } from '../../../components/ui';
import { tagInfo, toggleTag } from '../aiModels';
import { DialogError } from './DialogError';
import { TagChips } from './TagChips';

export interface ModelDraft {
  id: string;
  name: string;
  tags: string[];
}

export interface ModelDialogProps {
  mode: 'add' | 'edit';
  isOpen: boolean;
  initial: ModelDraft;
  /** The tags the provider supports, in table order. */
  supported: string[];
  /** Checks and applies the draft; a returned text is shown as the dialog's error. */
  onSubmit: (draft: ModelDraft) => string | null;
  onClose: () => void;
}

/** "添加可用模型" and "编辑模型": id, display name and capability tags of one model. */
export function ModelDialog({ mode, isOpen, initial, supported, onSubmit, onClose }: ModelDialogProps) {
  const [draft, setDraft] = useState<ModelDraft>(initial);
  const [error, setError] = useState('');

  // The draft starts from `initial` each time the dialog opens, not when the parent re-renders.
  useEffect(() => {
    if (isOpen) {
      setDraft(initial);
      setError('');
    }
  }, [isOpen]);

  const submit = () => {
    const problem = onSubmit(draft);
    if (problem) setError(problem);
  };
  const onEnter = (event: React.KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      submit();
    }
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={onClose}
      title={mode === 'add' ? '添加可用模型' : '编辑模型'}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            取消
          </Button>
          <Button disabled={draft.id.trim() === ''} onClick={submit}>
            {mode === 'add' ? '添加' : '保存'}
          </Button>
        </>
      }
    >
      <label className="flex flex-col gap-1.5 text-sm font-medium text-text-primary">
        模型 ID *
        <Input
          value={draft.id}
          placeholder="例如: gpt-4.1, qwen-plus, deepseek-chat"
          onChange={(event) => setDraft({ ...draft, id: event.target.value })}
          onKeyDown={onEnter}
        />
        {mode === 'add' && (
          <span className="text-xs font-normal text-text-secondary">为该 Provider 补充一个模型 ID，保存配置后会同步到全局可用模型目录。</span>
        )}
      </label>
      <label className="flex flex-col gap-1.5 text-sm font-medium text-text-primary">
        模型名称
        <Input
          value={draft.name}
          placeholder="例如: GPT-4.1、Qwen Plus"
          onChange={(event) => setDraft({ ...draft, name: event.target.value })}
          onKeyDown={onEnter}
        />
        {mode === 'add' && <span className="text-xs font-normal text-text-secondary">可选，留空时默认使用模型 ID 作为显示名称。</span>}
      </label>
      <div className="flex flex-col gap-1.5 text-sm font-medium text-text-primary">
        能力标签 *
        <TagChips
          tags={draft.tags}
          offered={supported}
          onToggle={(tag) => setDraft({ ...draft, tags: toggleTag(draft.tags, tag) })}
        />
        <span className="text-xs font-normal text-text-secondary">
          当前 Provider 按上游已声明能力支持：{supported.map((tag) => tagInfo(tag).label).join(' / ')}。
        </span>
      </div>
      <DialogError text={error} />
    </Modal>
  );
}
