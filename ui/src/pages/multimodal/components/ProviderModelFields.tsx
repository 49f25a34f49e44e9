// A provider choice and, below it, the choice of one of that provider's models.
import { Field, selectClass } from './Field';

interface Choice {
  id: string;
  label: string;
  /** The text of the empty choice. */
  empty: string;
  value: string;
  options: string[];
}

export interface ProviderModelFieldsProps {
  provider: Choice;
  model: Choice;
  onChange: (provider: string, model: string) => void;
}

/** The two selects: the model one is disabled until a provider is chosen, and another provider clears it. */
export function ProviderModelFields({ provider, model, onChange }: ProviderModelFieldsProps) {
  const option = (value: string) => (
    <option key={value} value={value}>
      {value}
    </option>
  );
  return (
    <>
      <Field label={provider.label} htmlFor={provider.id}>
        <select id={provider.id} className={selectClass} value={provider.value} onChange={(e) => onChange(e.target.value, e.target.value === provider.value ? model.value : '')}>
          <option value="">{provider.empty}</option>
          {provider.options.map(option)}
        </select>
      </Field>
      <Field label={model.label} htmlFor={model.id}>
        <select
          id={model.id}
          className={selectClass}
          disabled={provider.value === ''}
          value={model.value}
          onChange={(e) => onChange(provider.value, e.target.value)}
        >
          <option value="">{model.empty}</option>
          {model.options.map(option)}
        </select>
      </Field>
    </>
  );
}
