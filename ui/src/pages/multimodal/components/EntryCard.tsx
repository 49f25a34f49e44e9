// One entry of a media list: a provider model or a script, with the built-in provider box.
import { useState } from 'react';

import { Button, fieldClass, Input } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import { BUILTIN_PROVIDERS, type BuiltinProviderId, type MediaKind } from '../builtinProviders';
import {
  apiKeyKey,
  matchPreset,
  modelChoices,
  modelLabel,
  presetArgs,
  timeoutKey,
  UNDERSTANDING_TAG,
  type AiOverview,
  type BuiltinMediaPreset,
  type MediaEntry,
  type MediaForm,
} from '../mediaForm';
import { Field, selectClass } from './Field';

const MODEL_LABEL: Record<MediaKind, string> = { image: '图片理解模型', video: '视频理解模型', audio: '音频转写模型' };
const MODEL_KEY = { image: 'imageModel', video: 'videoModel', audio: 'audioModel' } as const;
const CUSTOM = '__custom__';

export interface EntryCardProps {
  kind: MediaKind;
  index: number;
  count: number;
  entry: MediaEntry;
  form: MediaForm;
  overview: AiOverview | null;
  catalogue: BuiltinMediaPreset[];
  fieldErrors: Record<string, string>;
  scriptPlaceholder: string;
  onChange: (change: (entry: MediaEntry, form: MediaForm) => void) => void;
  onMove: (delta: number) => void;
  onDelete: () => void;
  onCheck: (key: string) => void;
  onPickScript: () => void;
}

/** Makes an entry a script: the capability's first preset, else the command kept with {{MediaPath}}. */
export function toScript(entry: MediaEntry, kind: MediaKind, catalogue: BuiltinMediaPreset[]): void {
  const preset = catalogue.find((p) => p.capability === kind);
  entry.kind = 'cli';
  entry.provider = '';
  entry.model = '';
  if (preset) {
    entry.command = preset.command;
    entry.args = presetArgs(preset.id).join('\n');
  } else {
    entry.args = '{{MediaPath}}';
  }
}

export function EntryCard(props: EntryCardProps) {
  const { kind, index, count, entry, form, overview, catalogue, fieldErrors, onChange, onCheck } = props;
  const [shown, setShown] = useState(false);
  const id = `${kind}-${entry.id}`;
  const preset = entry.kind === 'cli' ? matchPreset(entry.command, kind, catalogue) : undefined;
  const builtin = preset && preset.provider in BUILTIN_PROVIDERS ? (preset.provider as BuiltinProviderId) : undefined;
  const taken = new Set(
    form.media[kind].entries.filter((e) => e.id !== entry.id && e.kind === 'provider').map((e) => `${e.provider}/${e.model}`),
  );
  const current = entry.provider && entry.model ? `${entry.provider}/${entry.model}` : '';
  const fit = modelChoices(overview, UNDERSTANDING_TAG[kind]);
  const choices = fit.filter((c) => c.value === current || !taken.has(c.value));
  // A stored model without the capability stays visible as what is configured, not as a choice.
  const unfit = current !== '' && !fit.some((c) => c.value === current);
  const timeout = timeoutKey(kind, entry.id);

  return (
    <div className="rounded-xl border border-gray-200 p-4 space-y-3 dark:border-gray-700" data-testid={`entry-${kind}-${index}`}>
      <div className="flex items-center gap-2">
        <span className="font-medium">第 {index + 1} 顺位</span>
        <span className="rounded bg-gray-100 px-2 text-xs dark:bg-gray-700">{entry.kind === 'cli' ? '本地脚本' : 'Provider 模型'}</span>
        <span className="flex-1" />
        <Button variant="secondary" disabled={index === 0} onClick={() => props.onMove(-1)}>
          上移
        </Button>
        <Button variant="secondary" disabled={index === count - 1} onClick={() => props.onMove(1)}>
          下移
        </Button>
        <Button variant="danger" onClick={props.onDelete}>
          删除
        </Button>
      </div>
      <Field label="方案类型" htmlFor={`${id}-kind`}>
        <select
          id={`${id}-kind`}
          className={selectClass}
          value={entry.kind}
          onChange={(e) =>
            onChange((draft) => {
              if (e.target.value === 'cli') toScript(draft, kind, catalogue);
              else draft.kind = 'provider';
            })
          }
        >
          <option value="provider">Provider 模型</option>
          <option value="cli">本地脚本</option>
        </select>
      </Field>
      {entry.kind === 'provider' ? (
        <Field label="模型" htmlFor={`${id}-model`} hint="只显示当前能力支持的模型，并自动排除这个列表里已经选过的模型。">
          <select
            id={`${id}-model`}
            className={selectClass}
            value={current}
            onChange={(e) =>
              onChange((draft) => {
                const value = e.target.value;
                const slash = value.indexOf('/');
                draft.provider = slash < 0 ? '' : value.slice(0, slash);
                draft.model = slash < 0 ? '' : value.slice(slash + 1);
              })
            }
          >
            <option value="">请选择模型</option>
            {unfit && <option value={current}>{`${modelLabel(overview, current)}（当前配置，不支持该能力）`}</option>}
            {choices.map((c) => (
              <option key={c.value} value={c.value}>
                {c.label}
              </option>
            ))}
          </select>
        </Field>
      ) : (
        <>
          <Field label="脚本模式" htmlFor={`${id}-preset`}>
            <select
              id={`${id}-preset`}
              className={selectClass}
              value={preset?.id ?? CUSTOM}
              onChange={(e) =>
                onChange((draft) => {
                  const chosen = catalogue.find((p) => p.id === e.target.value);
                  draft.kind = 'cli';
                  draft.command = chosen ? chosen.command : '';
                  draft.args = chosen ? presetArgs(chosen.id).join('\n') : '{{MediaPath}}';
                })
              }
            >
              {catalogue
                .filter((p) => p.capability === kind)
                .map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.label}
                  </option>
                ))}
              <option value={CUSTOM}>自定义脚本</option>
            </select>
          </Field>
          {builtin ? (
            <div className="rounded-lg bg-card-hover p-3 space-y-2">
              <p className="font-medium">{BUILTIN_PROVIDERS[builtin].label}内置脚本配置</p>
              <p className="text-xs text-text-secondary">{BUILTIN_PROVIDERS[builtin].description}</p>
              <Field label="API Key" htmlFor={`${id}-key`} error={fieldErrors[apiKeyKey(builtin)]}>
                <div className="flex gap-2">
                  <Input
                    id={`${id}-key`}
                    type={shown ? 'text' : 'password'}
                    autoComplete="off"
                    placeholder={BUILTIN_PROVIDERS[builtin].keyPlaceholder}
                    value={form.builtin[builtin].apiKey}
                    onChange={(e) => onChange((_d, f) => (f.builtin[builtin].apiKey = e.target.value))}
                    onBlur={() => onCheck(apiKeyKey(builtin))}
                  />
                  <Button variant="secondary" className="shrink-0 whitespace-nowrap" onClick={() => setShown(!shown)}>
                    {shown ? '隐藏' : '显示'}
                  </Button>
                </div>
              </Field>
              <Field
                label={MODEL_LABEL[kind]}
                htmlFor={`${id}-builtin-model`}
                hint={
                  BUILTIN_PROVIDERS[builtin].models[kind].find((c) => c.value === form.builtin[builtin][MODEL_KEY[kind]])
                    ?.description ?? '保存后会自动写入脚本读取的配置。'
                }
              >
                <select
                  id={`${id}-builtin-model`}
                  className={selectClass}
                  value={form.builtin[builtin][MODEL_KEY[kind]]}
                  onChange={(e) => onChange((_d, f) => (f.builtin[builtin][MODEL_KEY[kind]] = e.target.value))}
                >
                  {BUILTIN_PROVIDERS[builtin].models[kind].map((c) => (
                    <option key={c.value} value={c.value}>
                      {c.label}
                    </option>
                  ))}
                </select>
              </Field>
            </div>
          ) : preset ? null : (
            <>
              <Field label="脚本命令" htmlFor={`${id}-command`} hint="可以直接手输绝对路径，也可以点右侧按钮选择本地脚本文件。">
                <div className="flex gap-2">
                  <Input
                    id={`${id}-command`}
                    placeholder={`例如 ${props.scriptPlaceholder}`}
                    value={entry.command}
                    onChange={(e) => onChange((draft) => (draft.command = e.target.value))}
                  />
                  <Button variant="secondary" className="shrink-0 whitespace-nowrap" onClick={props.onPickScript}>
                    选择文件
                  </Button>
                </div>
              </Field>
              <Field
                label="脚本参数"
                htmlFor={`${id}-args`}
                hint="常用占位符：{{MediaPath}}、{{MediaDir}}、{{OutputDir}}、{{OutputBase}}、{{MaxChars}}。"
              >
                <textarea
                  id={`${id}-args`}
                  className={cn(fieldClass, 'p-2')}
                  rows={3}
                  placeholder={'每行一个参数，例如：\n{{MediaPath}}'}
                  value={entry.args}
                  onChange={(e) => onChange((draft) => (draft.args = e.target.value))}
                />
              </Field>
            </>
          )}
        </>
      )}
      <Field label="单条方案超时时间（秒）" htmlFor={`${id}-timeout`} error={fieldErrors[timeout]}>
        <Input
          id={`${id}-timeout`}
          placeholder="留空使用上游默认值"
          value={entry.timeoutSeconds}
          onChange={(e) => onChange((draft) => (draft.timeoutSeconds = e.target.value))}
          onBlur={() => onCheck(timeout)}
        />
      </Field>
    </div>
  );
}
