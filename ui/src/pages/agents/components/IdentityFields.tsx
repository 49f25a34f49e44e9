import { FolderOpen, RotateCcw } from 'lucide-react';
import { useId, useState } from 'react';

import { parseCommaList } from '../../../components/editing';
import type { AgentConfig } from '../../../types/agents';
import { defaultAgentDir, defaultWorkspace, modelOptions } from '../agentForm';
import { EmojiChoices } from './EmojiChoices';
import { Card, Field } from './Section';
import { fieldClass, selectClass } from '../../../components/ui';

const iconButton =
  'shrink-0 rounded-lg border border-border-primary p-2 text-text-secondary hover:bg-card-hover hover:text-text-primary';

function FolderField({
  label,
  value,
  hint,
  onPick,
  onReset,
  resetTitle,
}: {
  label: string;
  value: string;
  hint?: string;
  onPick: () => void;
  onReset: () => void;
  resetTitle: string;
}) {
  const id = useId();
  return (
    <Field label={label} htmlFor={id} hint={hint}>
      <div className="flex gap-2">
        <input id={id} readOnly className={`${fieldClass} font-mono`} value={value} />
        <button type="button" className={iconButton} title="选择目录" aria-label={`选择${label}`} onClick={onPick}>
          <FolderOpen className="h-4 w-4" aria-hidden="true" />
        </button>
        <button type="button" className={iconButton} title={resetTitle} aria-label={resetTitle} onClick={onReset}>
          <RotateCcw className="h-4 w-4" aria-hidden="true" />
        </button>
      </div>
    </Field>
  );
}

/** Name, role, emoji, the two folders, the model and the mention patterns of the working copy. */
export function IdentityFields({
  agent,
  availableModels,
  onChange,
  onPickFolder,
}: {
  agent: AgentConfig;
  availableModels: readonly string[];
  onChange: (agent: AgentConfig) => void;
  onPickFolder: (current: string, apply: (path: string) => void) => void;
}) {
  const ids = { name: useId(), theme: useId(), model: useId(), mentions: useId() };
  const shownAgentDir = agent.agentDir?.trim() ? agent.agentDir : defaultAgentDir(agent.id);
  return (
    <>
      <Card>
        <Field label="名称" htmlFor={ids.name}>
          <input
            id={ids.name}
            className={fieldClass}
            value={agent.name}
            onChange={(event) => onChange({ ...agent, name: event.target.value })}
          />
        </Field>
        <Field label="角色描述" htmlFor={ids.theme}>
          <textarea
            id={ids.theme}
            rows={3}
            className={fieldClass}
            placeholder="描述这个代理的职责、语气、协作方式..."
            value={agent.theme ?? ''}
            onChange={(event) => onChange({ ...agent, theme: event.target.value === '' ? null : event.target.value })}
          />
        </Field>
        <Field label="标识 Emoji">
          <EmojiChoices label="标识 Emoji" value={agent.emoji} onChange={(emoji) => onChange({ ...agent, emoji })} />
        </Field>
        <FolderField
          label="工作空间"
          value={agent.workspace}
          hint="每个代理可使用独立工作空间，隔离记忆与文件上下文。"
          onPick={() => onPickFolder(agent.workspace, (workspace) => onChange({ ...agent, workspace }))}
          onReset={() => onChange({ ...agent, workspace: defaultWorkspace(agent.id) })}
          resetTitle="恢复默认工作空间"
        />
        <FolderField
          label="Agent 目录"
          value={shownAgentDir}
          onPick={() => onPickFolder(shownAgentDir, (agentDir) => onChange({ ...agent, agentDir }))}
          onReset={() => onChange({ ...agent, agentDir: null })}
          resetTitle="恢复默认 Agent 目录"
        />
        {agent.agentDir?.trim() && (
          <button
            type="button"
            className="text-xs text-accent hover:underline"
            onClick={() => onChange({ ...agent, agentDir: null })}
          >
            清空自定义目录
          </button>
        )}
      </Card>
      <Card title="模型配置">
        <Field label="覆盖模型" htmlFor={ids.model} hint="留空则跟随全局默认模型。">
          <select
            id={ids.model}
            className={selectClass}
            value={agent.model ?? ''}
            onChange={(event) => onChange({ ...agent, model: event.target.value === '' ? null : event.target.value })}
          >
            <option value="">跟随全局默认模型</option>
            {modelOptions(availableModels, agent.model).map((model) => (
              <option key={model} value={model}>
                {model}
              </option>
            ))}
          </select>
        </Field>
        <Field label="@ 提及模式" htmlFor={ids.mentions}>
          <MentionInput id={ids.mentions} agent={agent} onChange={onChange} />
        </Field>
      </Card>
    </>
  );
}

/** Shows the typed text while focused, so a comma being typed is not swallowed by the re-join. */
function MentionInput({ id, agent, onChange }: { id: string; agent: AgentConfig; onChange: (agent: AgentConfig) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      id={id}
      className={fieldClass}
      placeholder="@assistant, assistant"
      value={draft ?? agent.mentionPatterns.join(', ')}
      onChange={(event) => {
        setDraft(event.target.value);
        onChange({ ...agent, mentionPatterns: parseCommaList(event.target.value) });
      }}
      onBlur={() => setDraft(null)}
    />
  );
}
