import { cn } from '../../../lib/cn';
import { tagInfo } from '../aiModels';

export interface TagChipsProps {
  tags: readonly string[];
  /** With a chooser: every offered tag, the selected ones coloured. */
  offered?: readonly string[];
  onToggle?: (tag: string) => void;
}

/** Capability tags as chips; with `offered` and `onToggle` they are switches. */
export function TagChips({ tags, offered, onToggle }: TagChipsProps) {
  const shown = offered ?? tags;
  return (
    <div className="flex flex-wrap gap-1.5">
      {shown.map((tag) => {
        const info = tagInfo(tag);
        const selected = tags.includes(tag);
        const className = cn(
          'rounded-full border px-2 py-0.5 text-xs font-medium',
          selected ? info.selectedClass : 'border-border-secondary bg-card text-text-secondary',
        );
        return onToggle ? (
          <button
            key={tag}
            type="button"
            aria-pressed={selected}
            className={className}
            onClick={(event) => {
              event.stopPropagation();
              onToggle(tag);
            }}
          >
            {info.label}
          </button>
        ) : (
          <span key={tag} className={className}>
            {info.label}
          </span>
        );
      })}
    </div>
  );
}
