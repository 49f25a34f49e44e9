import { ChevronDown } from 'lucide-react';
import type { ReactNode } from 'react';

import { cn } from '../../../lib/cn';

/** One titled card of the settings page. */
export function SettingsCard({
  title,
  icon,
  children,
  className,
}: {
  title: string;
  icon?: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section
      aria-label={title}
      className={cn('rounded-2xl border border-border-secondary bg-card px-6 py-5 shadow-card', className)}
    >
      <h2 className="mb-4 flex items-center gap-2 text-lg font-semibold text-text-primary">
        {icon}
        {title}
      </h2>
      <div className="space-y-5">{children}</div>
    </section>
  );
}

/** A setting's title and description on the left, its control on the right. */
export function SettingRow({
  title,
  description,
  children,
}: {
  title: string;
  description?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="flex items-start justify-between gap-4">
      <div className="min-w-0">
        <p className="text-sm font-medium text-text-primary">{title}</p>
        {description && <div className="mt-1 text-xs leading-relaxed text-text-secondary">{description}</div>}
      </div>
      <div className="shrink-0">{children}</div>
    </div>
  );
}

/** Fields and small buttons that follow the theme (the shared primitives are light only). */
export const darkField = 'dark:border-border-primary dark:bg-input dark:text-text-primary';

// Drawn by the page, not the toolkit, so that it follows the theme.
const selectClass = cn(
  'h-10 w-full appearance-none rounded-lg border border-border-primary bg-card pl-3 pr-9 text-sm text-text-primary',
  darkField,
  'focus:outline-none focus:ring-1 focus:ring-accent focus:border-accent',
  'disabled:opacity-50 disabled:cursor-not-allowed',
);

/** Text with `code` spans in backticks, shown as code. */
export function WithCode({ text }: { text: string }) {
  const parts = text.split('`');
  return (
    <>
      {parts.map((part, index) =>
        index % 2 === 1 ? (
          <code key={index} className="rounded bg-code px-1 font-mono text-[0.7rem]">
            {part}
          </code>
        ) : (
          part
        ),
      )}
    </>
  );
}

/** A titled select with its options and an optional help line. */
export function SelectField<T extends string>({
  title,
  value,
  options,
  disabled,
  help,
  onChange,
}: {
  title: string;
  value: T;
  options: readonly { value: string; label: string }[];
  disabled?: boolean;
  help?: ReactNode;
  onChange: (value: T) => void;
}) {
  return (
    <label className="block space-y-1.5">
      <span className="text-sm font-medium text-text-primary">{title}</span>
      <span className="relative block">
        <select
          aria-label={title}
          className={selectClass}
          value={value}
          disabled={disabled}
          onChange={(event) => onChange(event.target.value as T)}
        >
          {options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
        <ChevronDown
          className="pointer-events-none absolute right-3 top-1/2 h-4 w-4 -translate-y-1/2 text-text-secondary"
          aria-hidden="true"
        />
      </span>
      {help && <span className="block text-xs leading-relaxed text-text-secondary">{help}</span>}
    </label>
  );
}
