import { Eye, EyeOff } from 'lucide-react';

import { fieldClass, Input, selectClass } from '../../../components/ui';
import type { ChannelField } from '../schema';
import { hasRuleEditor, RuleEditor } from './RuleEditors';
import { cn } from '../../../lib/cn';

export interface FieldInputProps {
  channelType: string;
  field: ChannelField;
  /** "account:{id}:{key}" or "channel:{key}": the input's name and its visibility key. */
  fieldId: string;
  value: string | undefined;
  onChange: (text: string) => void;
  passwordVisible: boolean;
  onTogglePassword: () => void;
}

const TEXT_AREA = fieldClass;

/** One schema field with its label, input by type and description. */
export function FieldInput({ channelType, field, fieldId, value, onChange, passwordVisible, onTogglePassword }: FieldInputProps) {
  const text = value ?? '';
  let control;
  if (field.type === 'select') {
    control = (
      <select
        id={fieldId}
        name={fieldId}
        className={cn('h-10', selectClass)}
        value={text || field.defaultValue || ''}
        onChange={(event) => onChange(event.target.value)}
      >
        {!text && !field.defaultValue && <option value="" />}
        {field.options?.map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    );
  } else if (field.type === 'password') {
    control = (
      <div className="relative">
        <Input
          id={fieldId}
          name={fieldId}
          type={passwordVisible ? 'text' : 'password'}
          autoComplete="off"
          className="pr-10"
          placeholder={field.placeholder}
          value={text}
          onChange={(event) => onChange(event.target.value)}
        />
        <button
          type="button"
          className="absolute inset-y-0 right-2 flex items-center text-text-tertiary hover:text-text-primary"
          aria-label={passwordVisible ? `隐藏 ${field.label}` : `显示 ${field.label}`}
          onClick={onTogglePassword}
        >
          {passwordVisible ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
        </button>
      </div>
    );
  } else if (field.type === 'json' && hasRuleEditor(channelType, field.key)) {
    control = <RuleEditor channelType={channelType} fieldKey={field.key} text={text} onChange={onChange} />;
  } else if (field.type === 'json' || field.type === 'list') {
    control = (
      <textarea
        id={fieldId}
        name={fieldId}
        rows={field.type === 'json' ? 6 : 3}
        className={field.type === 'json' ? `${TEXT_AREA} font-mono` : TEXT_AREA}
        placeholder={field.placeholder}
        value={text}
        onChange={(event) => onChange(event.target.value)}
      />
    );
  } else {
    control = (
      <Input id={fieldId} name={fieldId} placeholder={field.placeholder} value={text} onChange={(event) => onChange(event.target.value)} />
    );
  }
  const labelled = field.type !== 'json' || !hasRuleEditor(channelType, field.key);
  return (
    <div className="flex flex-col gap-1.5" data-field={field.key}>
      {labelled ? (
        <label htmlFor={fieldId} className="text-sm font-medium text-text-primary">
          {field.label}
          {field.required && <span className="ml-0.5 text-red-500 dark:text-red-400">*</span>}
        </label>
      ) : (
        <span className="text-sm font-medium text-text-primary">{field.label}</span>
      )}
      {control}
      {field.description && <p className="text-xs text-text-secondary">{field.description}</p>}
    </div>
  );
}
