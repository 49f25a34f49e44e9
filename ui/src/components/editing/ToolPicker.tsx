import { ChevronDown } from 'lucide-react';
import { useEffect, type Ref, type RefObject } from 'react';

import { cn } from '../../lib/cn';
import { CheckMark } from '../ui';
import { chosenToolOptions, DEFAULT_TOOL_GROUPS, toolPickerButtonText, type ToolOptionGroup } from './toolCatalog';

export interface ToolPickerProps {
  title: string;
  /** The chosen ids, in the order shown. */
  selected: readonly string[];
  onToggle: (id: string) => void;
  onClear: () => void;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** Receives the picker's outer element, for the page's outside-press test. */
  containerRef?: Ref<HTMLDivElement>;
  groups?: readonly ToolOptionGroup[];
  emptyText?: string;
  disabled?: boolean;
}

/** A multi-select of tool ids: a button with the choice's summary, the chosen badges and, when open, the grouped list. */
export function ToolPicker({
  title,
  selected,
  onToggle,
  onClear,
  open,
  onOpenChange,
  containerRef,
  groups = DEFAULT_TOOL_GROUPS,
  emptyText = '请选择',
  disabled = false,
}: ToolPickerProps) {
  const chosen = chosenToolOptions(selected, groups);
  return (
    <div ref={containerRef} role="group" aria-label={title} className="relative space-y-2">
      <div className="flex items-center justify-between gap-2">
        <span className="text-sm font-medium text-text-primary">{title}</span>
        {chosen.length > 0 && (
          <button
            type="button"
            disabled={disabled}
            onClick={onClear}
            className="text-xs text-text-secondary hover:text-accent disabled:opacity-50"
          >
            清空
          </button>
        )}
      </div>
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        disabled={disabled}
        onClick={() => onOpenChange(!open)}
        className={cn(
          'flex h-10 w-full items-center justify-between gap-2 rounded-lg border border-border-primary bg-input px-3 text-left text-sm',
          'disabled:cursor-not-allowed disabled:opacity-50',
          chosen.length === 0 ? 'text-text-tertiary' : 'text-text-primary',
        )}
      >
        <span className="truncate">{toolPickerButtonText(chosen, emptyText)}</span>
        <ChevronDown className={cn('h-4 w-4 shrink-0 transition-transform', open && 'rotate-180')} aria-hidden="true" />
      </button>
      {chosen.length > 0 && (
        <ul aria-label={`${title}已选`} className="flex flex-wrap gap-1.5">
          {chosen.map((option) => (
            <li
              key={option.id}
              title={option.id}
              className="rounded-full bg-elevated px-2 py-0.5 text-xs text-text-primary"
            >
              {option.label}
            </li>
          ))}
        </ul>
      )}
      {open && (
        <div
          role="listbox"
          aria-label={title}
          aria-multiselectable="true"
          className="absolute left-0 right-0 top-[4.75rem] z-20 max-h-80 overflow-y-auto rounded-lg border border-border-primary bg-card p-2 shadow-card-hover"
        >
          {groups.map((group) => (
            <div key={group.title} role="group" aria-label={group.title} className="mb-2 last:mb-0">
              <p className="px-2 py-1 text-xs font-semibold text-text-tertiary">{group.title}</p>
              {group.options.map((option) => {
                const isChosen = selected.includes(option.id);
                return (
                  <div
                    key={option.id}
                    role="option"
                    aria-selected={isChosen}
                    tabIndex={0}
                    onClick={() => onToggle(option.id)}
                    onKeyDown={(event) => {
                      if (event.key === 'Enter' || event.key === ' ') {
                        event.preventDefault();
                        onToggle(option.id);
                      }
                    }}
                    className={cn(
                      'flex cursor-pointer items-start gap-2 rounded-md px-2 py-1.5 hover:bg-card-hover',
                      isChosen && 'bg-accent/10',
                    )}
                  >
                    <CheckMark checked={isChosen} />
                    <span className="min-w-0">
                      <span className="text-sm text-text-primary">{option.label}</span>
                      <span className="ml-2 font-mono text-xs text-text-tertiary">{option.id}</span>
                      {option.description && (
                        <span className="block text-xs text-text-secondary">{option.description}</span>
                      )}
                    </span>
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

/** Calls `close` when the mouse goes down outside `ref`'s element while `open` holds. */
export function useCloseOnOutsidePress(ref: RefObject<HTMLElement>, open: boolean, close: () => void): void {
  useEffect(() => {
    if (!open) return undefined;
    const onMouseDown = (event: MouseEvent) => {
      const element = ref.current;
      if (element && event.target instanceof Node && !element.contains(event.target)) close();
    };
    document.addEventListener('mousedown', onMouseDown);
    return () => document.removeEventListener('mousedown', onMouseDown);
  }, [ref, open, close]);
}
