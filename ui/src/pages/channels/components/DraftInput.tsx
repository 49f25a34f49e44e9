import { useEffect, useState } from 'react';

import { fieldClass, Input } from '../../../components/ui';
import { cn } from '../../../lib/cn';

export interface DraftInputProps {
  value: string;
  /** Called when the field is left with a changed text. */
  onCommit: (text: string) => void;
  placeholder?: string;
  label: string;
  multiline?: boolean;
  className?: string;
}

/** A field that keeps what is typed until it is left, so list splitting and key renames do not fight the cursor. */
export function DraftInput({ value, onCommit, placeholder, label, multiline = false, className }: DraftInputProps) {
  const [draft, setDraft] = useState(value);
  const [focused, setFocused] = useState(false);
  useEffect(() => {
    if (!focused) setDraft(value);
  }, [value, focused]);
  const props = {
    value: draft,
    placeholder,
    'aria-label': label,
    onFocus: () => setFocused(true),
    onBlur: () => {
      setFocused(false);
      if (draft !== value) onCommit(draft);
    },
  };
  if (multiline) {
    return (
      <textarea
        {...props}
        rows={2}
        className={cn(fieldClass, className)}
        onChange={(event) => setDraft(event.target.value)}
      />
    );
  }
  return <Input {...props} className={className} onChange={(event) => setDraft(event.target.value)} />;
}
