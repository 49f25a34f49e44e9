import { LoaderCircle, Maximize2 } from 'lucide-react';
import { useState } from 'react';

import { Button, fieldClass, Modal } from '../ui';
import { cn } from '../../lib/cn';

export interface TextEditorProps {
  value: string;
  onChange: (value: string) => void;
  /** Called when the inline text area loses focus. */
  onBlur?: () => void;
  /** The dialog's "保存"; an answer of false keeps the dialog open. */
  onSave?: () => boolean | void | Promise<boolean | void>;
  disabled?: boolean;
  readOnly?: boolean;
  saving?: boolean;
  saveDisabled?: boolean;
  placeholder?: string;
  dialogTitle: string;
  /** The expand button's tooltip. */
  expandTooltip?: string;
  /** The inline text area's accessible name (default: the dialog title). */
  ariaLabel?: string;
  className?: string;
}

const areaClass = `${fieldClass} resize-none p-3 font-mono`;

/** A monospace text area with a button that opens the same text in a large dialog. */
export function TextEditor({
  value,
  onChange,
  onBlur,
  onSave,
  disabled = false,
  readOnly = false,
  saving = false,
  saveDisabled = false,
  placeholder,
  dialogTitle,
  expandTooltip = '编辑',
  ariaLabel,
  className,
}: TextEditorProps) {
  const [expanded, setExpanded] = useState(false);

  const save = async () => {
    if (!onSave) {
      setExpanded(false);
      return;
    }
    const answer = await onSave();
    if (answer !== false) setExpanded(false);
  };

  return (
    <div className={cn('relative', className)}>
      <textarea
        aria-label={ariaLabel ?? dialogTitle}
        className={cn(areaClass, 'min-h-[250px]')}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        readOnly={readOnly}
        onChange={(event) => onChange(event.target.value)}
        onBlur={onBlur}
      />
      <button
        type="button"
        title={expandTooltip}
        aria-label={expandTooltip}
        disabled={disabled}
        onClick={() => setExpanded(true)}
        className="absolute bottom-3 right-3 rounded-md bg-elevated p-1.5 text-text-secondary hover:text-text-primary disabled:cursor-not-allowed disabled:opacity-50"
      >
        <Maximize2 className="h-4 w-4" aria-hidden="true" />
      </button>
      <Modal
        isOpen={expanded}
        onClose={() => {
          if (!saving) setExpanded(false);
        }}
        title={dialogTitle}
        hideCloseButton
        panelClassName="h-[90vh] w-[80vw] max-h-none max-w-none"
        contentClassName="p-4"
        footer={
          <>
            <Button variant="secondary" disabled={saving} onClick={() => setExpanded(false)}>
              关闭
            </Button>
            {onSave && (
              <Button disabled={readOnly || saveDisabled || saving} onClick={() => void save()}>
                {saving && <LoaderCircle className="h-4 w-4 animate-spin" aria-hidden="true" />}
                {saving ? '保存中...' : '保存'}
              </Button>
            )}
          </>
        }
      >
        <textarea
          aria-label={`${dialogTitle}（展开）`}
          className={cn(areaClass, 'h-full flex-1')}
          value={value}
          placeholder={placeholder}
          readOnly={readOnly}
          onChange={(event) => onChange(event.target.value)}
        />
      </Modal>
    </div>
  );
}
