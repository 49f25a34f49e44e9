import { Plus, Trash2 } from 'lucide-react';

import { cn } from '../../../lib/cn';
import type { ProviderEntry } from '../aiModels';

export interface ProviderListProps {
  entries: ProviderEntry[];
  selected: string;
  onSelect: (id: string) => void;
  onAdd: () => void;
  onDelete: (entry: ProviderEntry) => void;
}

/** The left column: every provider with its status, the default badge and the add button. */
export function ProviderList({ entries, selected, onSelect, onAdd, onDelete }: ProviderListProps) {
  return (
    <aside className="flex w-64 shrink-0 flex-col gap-3">
      <div className="flex items-center justify-between px-1">
        <span className="text-xs font-semibold tracking-wider text-text-tertiary">PROVIDERS</span>
        <button
          type="button"
          title="添加自定义 Provider"
          aria-label="添加自定义 Provider"
          onClick={onAdd}
          className="rounded-lg p-1 text-text-secondary transition-colors hover:bg-elevated hover:text-text-primary"
        >
          <Plus size={16} />
        </button>
      </div>
      <ul className="flex flex-col gap-1.5" aria-label="Provider 列表">
        {entries.map((entry) => {
          const active = entry.id.toLowerCase() === selected.toLowerCase();
          return (
            <li key={`${entry.custom ? 'custom' : 'official'}:${entry.id}`}>
              <div
                role="button"
                tabIndex={0}
                aria-current={active || undefined}
                data-provider-id={entry.id}
                onClick={() => onSelect(entry.id)}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' || event.key === ' ') onSelect(entry.id);
                }}
                className={cn(
                  'flex cursor-pointer items-center gap-2 rounded-xl border px-3 py-2 transition-colors',
                  active
                    ? 'border-gray-900 bg-gray-900 text-white dark:border-gray-100 dark:bg-gray-100 dark:text-gray-900'
                    : 'border-border-secondary bg-card text-text-primary hover:bg-elevated',
                )}
              >
                <span aria-hidden="true">{entry.icon}</span>
                <div className="min-w-0 flex-1">
                  <div className="flex items-center gap-1.5">
                    <span className="truncate text-sm font-medium">{entry.name}</span>
                    {entry.isDefault && (
                      <span className="rounded bg-amber-100 px-1.5 text-[10px] font-semibold text-amber-700 dark:bg-amber-500/15 dark:text-amber-300">默认</span>
                    )}
                  </div>
                  <span className={cn('text-xs', active ? 'opacity-80' : 'text-text-tertiary')}>
                    {entry.custom ? '自定义 · ' : ''}
                    {entry.status}
                  </span>
                </div>
                {entry.custom && (
                  <button
                    type="button"
                    title="删除服务商"
                    aria-label={`删除服务商 ${entry.name}`}
                    onClick={(event) => {
                      event.stopPropagation();
                      onDelete(entry);
                    }}
                    className="rounded p-1 opacity-70 transition-opacity hover:opacity-100"
                  >
                    <Trash2 size={14} />
                  </button>
                )}
              </div>
            </li>
          );
        })}
      </ul>
    </aside>
  );
}
