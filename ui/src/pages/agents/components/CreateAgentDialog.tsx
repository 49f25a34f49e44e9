import { useId, useState } from 'react';

import { Button, fieldClass, Input, Modal } from '../../../components/ui';
import type { AgentConfig } from '../../../types/agents';
import { createError, EMOJI_CHOICES, type CreateInput } from '../agentForm';
import { EmojiChoices } from './EmojiChoices';
import { Field } from './Section';

const EMPTY: CreateInput = { id: '', name: '', emoji: EMOJI_CHOICES[0], theme: '' };

const required = <span className="text-red-500 dark:text-red-400">*</span>;

/** The "新建代理" dialog; `onCreate` gets input that passed the checks. */
export function CreateAgentDialog({
  isOpen,
  agents,
  onClose,
  onCreate,
}: {
  isOpen: boolean;
  agents: readonly AgentConfig[];
  onClose: () => void;
  onCreate: (input: CreateInput) => void;
}) {
  const [input, setInput] = useState<CreateInput>(EMPTY);
  const [error, setError] = useState<string | null>(null);
  const ids = { id: useId(), name: useId(), theme: useId() };

  const change = (patch: Partial<CreateInput>) => {
    setInput((current) => ({ ...current, ...patch }));
    setError(null);
  };

  const close = () => {
    setInput(EMPTY);
    setError(null);
    onClose();
  };

  const submit = () => {
    const refusal = createError(input, agents);
    if (refusal) {
      setError(refusal);
      return;
    }
    const accepted = input;
    setInput(EMPTY);
    setError(null);
    onCreate(accepted);
  };

  return (
    <Modal
      isOpen={isOpen}
      onClose={close}
      title="新建代理"
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            取消
          </Button>
          <Button onClick={submit}>创建</Button>
        </>
      }
    >
      <Field label={<>代理 ID {required}</>} htmlFor={ids.id} hint="仅支持小写字母、数字和连字符。">
        <Input
          id={ids.id}
          placeholder="例如 assistant、researcher、coder"
          value={input.id}
          onChange={(event) => change({ id: event.target.value })}
        />
      </Field>
      <Field label={<>名称 {required}</>} htmlFor={ids.name}>
        <Input
          id={ids.name}
          placeholder="例如 研究员小李、代码审查官"
          value={input.name}
          onChange={(event) => change({ name: event.target.value })}
        />
      </Field>
      <Field label="标识 Emoji">
        <EmojiChoices label="标识 Emoji" value={input.emoji} onChange={(emoji) => change({ emoji })} />
      </Field>
      <Field label="角色描述" htmlFor={ids.theme}>
        <textarea
          id={ids.theme}
          rows={3}
          className={fieldClass}
          placeholder="描述这个代理的职责、性格和使用场景..."
          value={input.theme}
          onChange={(event) => change({ theme: event.target.value })}
        />
      </Field>
      {error && (
        <p role="alert" className="rounded-lg bg-red-500/10 px-3 py-2 text-sm text-red-600 dark:text-red-400">
          {error}
        </p>
      )}
    </Modal>
  );
}
