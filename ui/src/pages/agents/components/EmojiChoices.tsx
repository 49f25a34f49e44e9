import { cn } from '../../../lib/cn';
import { EMOJI_CHOICES } from '../agentForm';

export function EmojiChoices({ label, value, onChange }: { label: string; value: string; onChange: (emoji: string) => void }) {
  return (
    <div role="group" aria-label={label} className="flex flex-wrap gap-1.5">
      {EMOJI_CHOICES.map((emoji) => (
        <button
          key={emoji}
          type="button"
          aria-pressed={emoji === value}
          onClick={() => onChange(emoji)}
          className={cn(
            'flex h-9 w-9 items-center justify-center rounded-lg border text-lg transition-colors',
            emoji === value ? 'border-accent bg-accent/10' : 'border-border-secondary hover:bg-card-hover',
          )}
        >
          {emoji}
        </button>
      ))}
    </div>
  );
}
