import { Eye, EyeOff } from 'lucide-react';
import { useEffect, useId, useState } from 'react';

import { Button, Input, Modal, selectClass, Switch } from '../../../components/ui';
import type { SkillConfigField, SkillListItem } from '../../../types/skills';
import { flipToggle, initialSkillForm } from '../skillsView';

export interface SkillSettingsDialogProps {
  item: SkillListItem | null;
  onClose: () => void;
  /** Starts the save; the dialog closes at once without waiting for it. */
  onSave: (item: SkillListItem, form: Record<string, string>) => void;
}

const SELECT = `h-10 ${selectClass}`;

function FieldInput({
  field,
  id,
  value,
  shown,
  onChange,
  onToggleShown,
}: {
  field: SkillConfigField;
  id: string;
  value: string;
  shown: boolean;
  onChange: (text: string) => void;
  onToggleShown: () => void;
}) {
  const placeholder = field.placeholder ?? undefined;
  const name = field.key;
  switch (field.field_type) {
    case 'select':
      return (
        <select id={id} name={name} className={SELECT} value={value} onChange={(event) => onChange(event.target.value)}>
          <option value="">请选择...</option>
          {(field.options ?? []).map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      );
    case 'password':
      return (
        <div className="relative">
          <Input
            id={id}
            name={name}
            type={shown ? 'text' : 'password'}
            className="pr-10"
            value={value}
            placeholder={placeholder}
            autoComplete="off"
            onChange={(event) => onChange(event.target.value)}
          />
          <button
            type="button"
            aria-label={shown ? `隐藏 ${field.label}` : `显示 ${field.label}`}
            className="absolute inset-y-0 right-0 flex w-10 items-center justify-center text-text-tertiary hover:text-text-primary"
            onClick={onToggleShown}
          >
            {shown ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
          </button>
        </div>
      );
    case 'toggle':
      return <Switch id={id} checked={value === 'true'} onCheckedChange={() => onChange(flipToggle(value))} />;
    case 'number':
      return (
        <Input
          id={id}
          name={name}
          type="number"
          value={value}
          placeholder={placeholder}
          onChange={(event) => onChange(event.target.value)}
        />
      );
    default:
      return <Input id={id} name={name} value={value} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />;
  }
}

/** The settings form of one skill, built from its fields. */
export function SkillSettingsDialog({ item, onClose, onSave }: SkillSettingsDialogProps) {
  const [form, setForm] = useState<Record<string, string>>({});
  const [shown, setShown] = useState<ReadonlySet<string>>(new Set());
  const baseId = useId();

  useEffect(() => {
    if (item) setForm(initialSkillForm(item));
    setShown(new Set());
  }, [item]);

  if (!item) return null;

  const toggleShown = (key: string) =>
    setShown((current) => {
      const next = new Set(current);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  return (
    <Modal
      isOpen
      onClose={onClose}
      title={`配置 ${item.name}`}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            取消
          </Button>
          <Button onClick={() => onSave(item, form)}>保存配置</Button>
        </>
      }
    >
      {item.config_fields.map((field, index) => {
        const id = `${baseId}-${index}`;
        return (
          <div key={field.key} className="flex flex-col gap-1.5">
            <label htmlFor={id} className="text-sm font-medium text-text-primary">
              {field.label}
              {field.required && <span className="ml-0.5 text-red-500 dark:text-red-400">*</span>}
            </label>
            <FieldInput
              field={field}
              id={id}
              value={form[field.key] ?? ''}
              shown={shown.has(field.key)}
              onChange={(text) => setForm((current) => ({ ...current, [field.key]: text }))}
              onToggleShown={() => toggleShown(field.key)}
            />
            {field.help_text && <p className="text-xs text-text-secondary">{field.help_text}</p>}
          </div>
        );
      })}
    </Modal>
  );
}
