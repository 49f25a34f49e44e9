import { useCallback, useId, useRef, useState } from 'react';

import { parseCommaList, ToolPicker, useCloseOnOutsidePress, type ToolOptionGroup } from '../../../components/editing';
import { Field, fieldClass, selectClass } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import {
  KIND_TEXTS,
  PRESETS,
  SESSION_TARGETS,
  THINKING_LEVELS,
  toggleToolText,
  type Choice,
  type JobForm,
  type ScheduleKind,
} from '../cronView';

export interface JobFormChoices {
  timeZones: string[];
  agents: Choice[];
  models: string[];
  toolGroups: ToolOptionGroup[];
}

export interface JobFormFieldsProps {
  form: JobForm;
  onChange: (change: (form: JobForm) => JobForm) => void;
  choices: JobFormChoices;
  /** The edit modal's help texts and light dialog colours. */
  variant: 'create' | 'edit';
  disabled?: boolean;
}

const KINDS: ScheduleKind[] = ['cron', 'every', 'at'];


function CheckBox({
  label,
  checked,
  onChange,
  disabled,
}: {
  label: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <label className="flex items-start gap-2 text-sm text-text-primary">
      <input
        type="checkbox"
        className="mt-0.5 h-4 w-4 shrink-0 accent-accent"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span>{label}</span>
    </label>
  );
}

/** A choice list: an optional empty entry, then the choices. */
function SelectField({
  label,
  hint,
  value,
  onChange,
  emptyLabel,
  options,
  disabled,
}: {
  label: string;
  hint?: string;
  value: string;
  onChange: (value: string) => void;
  emptyLabel?: string;
  options: readonly (string | Choice)[];
  disabled: boolean;
}) {
  const id = useId();
  return (
    <Field label={label} htmlFor={id} hint={hint}>
      <select
        id={id}
        className={selectClass}
        disabled={disabled}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      >
        {emptyLabel !== undefined && <option value="">{emptyLabel}</option>}
        {options.map((option) => {
          const { value: optionValue, label: optionLabel } =
            typeof option === 'string' ? { value: option, label: option } : option;
          return (
            <option key={optionValue} value={optionValue}>
              {optionLabel}
            </option>
          );
        })}
      </select>
    </Field>
  );
}

/** The job form's fields, shared by the create section and the edit modal. */
export function JobFormFields({ form, onChange, choices, variant, disabled = false }: JobFormFieldsProps) {
  const inDialog = variant === 'edit';
  const ids = {
    name: useId(),
    value: useId(),
    message: useId(),
    channel: useId(),
    destination: useId(),
  };
  const [toolsOpen, setToolsOpen] = useState(false);
  const toolsRef = useRef<HTMLDivElement>(null);
  const closeTools = useCallback(() => setToolsOpen(false), []);
  useCloseOnOutsidePress(toolsRef, toolsOpen, closeTools);

  const set = (patch: Partial<JobForm>) => onChange((current) => ({ ...current, ...patch }));
  const input = fieldClass;
  const kindTexts = KIND_TEXTS[form.scheduleKind];
  const chip = (active: boolean) =>
    cn(
      'rounded-full border px-3 py-1 text-xs font-medium transition-colors disabled:opacity-50',
      active
        ? 'border-accent bg-accent/10 text-accent'
        : 'border-border-primary bg-card text-text-secondary hover:text-text-primary',
    );

  return (
    <div className="space-y-4">
      <Field label="任务名称" htmlFor={ids.name}>
        <input
          id={ids.name}
          className={input}
          required
          disabled={disabled}
          placeholder="例如：早报总结"
          value={form.name}
          onChange={(event) => set({ name: event.target.value })}
        />
      </Field>

      <div className="space-y-2">
        <span className="block text-sm font-medium text-text-primary">
          调度方式
        </span>
        <div role="group" aria-label="调度方式" className="flex flex-wrap gap-2">
          {KINDS.map((kind) => (
            <button
              key={kind}
              type="button"
              aria-pressed={form.scheduleKind === kind}
              disabled={disabled}
              onClick={() => set({ scheduleKind: kind })}
              className={cn(
                'rounded-lg border px-3 py-1.5 text-sm font-medium transition-colors disabled:opacity-50',
                form.scheduleKind === kind
                  ? 'border-accent bg-accent text-white'
                  : 'border-border-primary bg-card text-text-primary hover:bg-card-hover',
              )}
            >
              {KIND_TEXTS[kind].label}
            </button>
          ))}
        </div>
        {form.scheduleKind === 'cron' && (
          <div role="group" aria-label="常用调度" className="flex flex-wrap gap-2">
            {PRESETS.map((preset) => (
              <button
                key={preset.value}
                type="button"
                aria-pressed={form.scheduleValue === preset.value}
                disabled={disabled}
                onClick={() => set({ scheduleValue: preset.value })}
                className={chip(form.scheduleValue === preset.value)}
              >
                {preset.label}
              </button>
            ))}
          </div>
        )}
      </div>

      <Field label="调度值" htmlFor={ids.value} hint={kindTexts.help}>
        <input
          id={ids.value}
          className={cn(input, 'font-mono')}
          required
          disabled={disabled}
          placeholder={kindTexts.placeholder}
          value={form.scheduleValue}
          onChange={(event) => set({ scheduleValue: event.target.value })}
        />
      </Field>

      <SelectField
        label="时区"
        hint={inDialog ? '选择常用时区；保留为空时回退到默认时区。' : '参考上游常用 IANA 时区；适用于 Cron 和单次执行。'}
        value={form.tz}
        onChange={(tz) => set({ tz })}
        emptyLabel="默认时区"
        options={choices.timeZones}
        disabled={disabled}
      />

      <Field label="任务消息" htmlFor={ids.message}>
        <textarea
          id={ids.message}
          className={input}
          rows={4}
          required
          disabled={disabled}
          placeholder="例如：总结昨天的运营数据并给出 3 条建议"
          value={form.message}
          onChange={(event) => set({ message: event.target.value })}
        />
      </Field>

      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <SelectField
          label="Agent ID"
          value={form.agentId}
          onChange={(agentId) => set({ agentId })}
          emptyLabel="默认 Agent"
          options={choices.agents}
          disabled={disabled}
        />
        <SelectField
          label="会话类型"
          value={form.sessionTarget}
          onChange={(sessionTarget) => set({ sessionTarget })}
          options={SESSION_TARGETS}
          disabled={disabled}
        />
      </div>

      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <SelectField
          label="模型覆盖"
          value={form.model}
          onChange={(model) => set({ model })}
          emptyLabel="默认模型"
          options={choices.models}
          disabled={disabled}
        />
        <SelectField
          label="Thinking"
          value={form.thinking}
          onChange={(thinking) => set({ thinking })}
          emptyLabel="默认"
          options={THINKING_LEVELS}
          disabled={disabled}
        />
      </div>

      <div className="space-y-1.5">
        <ToolPicker
          title="Tools 白名单"
          selected={parseCommaList(form.tools)}
          onToggle={(id) => set({ tools: toggleToolText(form.tools, id) })}
          onClear={() => set({ tools: '' })}
          open={toolsOpen}
          onOpenChange={setToolsOpen}
          containerRef={toolsRef}
          groups={choices.toolGroups}
          emptyText="默认工具集"
          disabled={disabled}
        />
        <p className="text-xs text-text-secondary">
          {inDialog ? '可多选；留空会清空该任务的自定义工具白名单。' : '可多选；留空表示沿用默认工具集。'}
        </p>
      </div>

      <div className="space-y-2">
        <CheckBox
          disabled={disabled}
          label="不勾选自动向外部聊天渠道发布结果，勾选则仅内部运行，不自动向外部聊天渠道发布结果"
          checked={form.noDeliver}
          onChange={(checked) => set(checked ? { noDeliver: true, announce: false } : { noDeliver: false })}
        />
        <CheckBox
          disabled={disabled}
          label="执行后向聊天渠道投递摘要"
          checked={form.announce}
          onChange={(checked) => set(checked ? { announce: true, noDeliver: false } : { announce: false })}
        />
        {form.announce && (
          <div className="space-y-3 pl-6">
            <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
              <Field label="投递渠道" htmlFor={ids.channel}>
                <input
                  id={ids.channel}
                  className={input}
                  disabled={disabled}
                  placeholder="例如：slack / telegram / last"
                  value={form.channel}
                  onChange={(event) => set({ channel: event.target.value })}
                />
              </Field>
              <Field label="投递目标" htmlFor={ids.destination}>
                <input
                  id={ids.destination}
                  className={input}
                  disabled={disabled}
                  placeholder="例如：channel:C123 / 123456789"
                  value={form.destination}
                  onChange={(event) => set({ destination: event.target.value })}
                />
              </Field>
            </div>
            <CheckBox
              disabled={disabled}
              label="投递失败时不让任务整体失败"
              checked={form.bestEffortDeliver}
              onChange={(checked) => set({ bestEffortDeliver: checked })}
            />
          </div>
        )}
        <CheckBox
          disabled={disabled}
          label="启用轻量上下文，减少任务启动时注入的引导内容"
          checked={form.lightContext}
          onChange={(checked) => set({ lightContext: checked })}
        />
      </div>
    </div>
  );
}
