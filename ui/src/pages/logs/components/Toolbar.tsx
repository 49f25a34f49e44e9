import { Download, RefreshCw, Search, Trash2 } from 'lucide-react';
import type { ReactNode } from 'react';

import { inlineSelectClass } from '../../../components/ui';
import { cn } from '../../../lib/cn';

export type LogView = 'runtime' | 'raw' | 'chat';

const VIEWS: { id: LogView; label: string }[] = [
  { id: 'runtime', label: '聚合日志' },
  { id: 'raw', label: '原始日志' },
  { id: 'chat', label: '聊天排查' },
];

const toolButton =
  'inline-flex items-center gap-1.5 rounded-lg border border-border-secondary bg-card px-3 py-1.5 text-sm text-text-primary hover:bg-card-hover disabled:opacity-50';

/** The page's two rows: views and actions, then the filters and the keyword. */
export function Toolbar({
  view,
  onView,
  onRefresh,
  refreshing,
  onClear,
  onExport,
  filters,
  keyword,
  onKeyword,
  onCommit,
  placeholder,
}: {
  view: LogView;
  onView: (view: LogView) => void;
  onRefresh: (() => void) | null;
  refreshing: boolean;
  onClear: (() => void) | null;
  onExport: () => void;
  filters: ReactNode;
  keyword: string;
  onKeyword: (text: string) => void;
  onCommit: () => void;
  placeholder: string;
}) {
  return (
    <div className="space-y-2">
      <div className="flex flex-wrap items-center gap-2">
        <div role="group" aria-label="日志视图" className="flex gap-1 rounded-lg bg-gray-500/10 p-1">
          {VIEWS.map((v) => (
            <button
              key={v.id}
              type="button"
              aria-pressed={view === v.id}
              onClick={() => onView(v.id)}
              className={cn(
                'rounded-md px-3 py-1 text-sm font-medium',
                view === v.id ? 'bg-gray-900 text-white dark:bg-white dark:text-gray-900' : 'text-text-secondary hover:text-text-primary',
              )}
            >
              {v.label}
            </button>
          ))}
        </div>
        <div className="ml-auto flex gap-2">
          {onRefresh && (
            <button type="button" className={toolButton} onClick={onRefresh}>
              <RefreshCw className={cn('h-4 w-4', refreshing && 'animate-spin')} aria-hidden="true" />
              {view === 'chat' ? '刷新排查' : ' 刷新日志'}
            </button>
          )}
          {onClear && (
            <button type="button" className={toolButton} onClick={onClear}>
              <Trash2 className="h-4 w-4" aria-hidden="true" />
              {view === 'raw' ? '清空原始日志' : '清空日志'}
            </button>
          )}
          <button type="button" className={toolButton} onClick={onExport}>
            <Download className="h-4 w-4" aria-hidden="true" />
            {view === 'chat' ? '导出排查' : '导出日志'}
          </button>
        </div>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        {filters}
        <label className="relative min-w-[16rem] flex-1">
          <Search className="pointer-events-none absolute left-2.5 top-2 h-4 w-4 text-text-tertiary" aria-hidden="true" />
          <input
            type="search"
            aria-label="关键词"
            value={keyword}
            placeholder={placeholder}
            onChange={(e) => onKeyword(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') onCommit();
            }}
            onBlur={onCommit}
            className="w-full rounded-lg border border-border-secondary bg-input py-1.5 pl-8 pr-3 text-sm text-text-primary outline-none focus:border-accent"
          />
        </label>
      </div>
    </div>
  );
}

export const selectClass = `${inlineSelectClass} h-9 py-1`;
