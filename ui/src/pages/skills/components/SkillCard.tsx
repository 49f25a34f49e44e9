import { FileText, LoaderCircle, Settings, Trash2 } from 'lucide-react';

import { Switch } from '../../../components/ui';
import { cn } from '../../../lib/cn';
import type { SkillListItem } from '../../../types/skills';
import { hasSettings, isBuiltinSkill, isSkillConfigured, skillBadge, skillCategory } from '../skillsView';

export interface SkillCardProps {
  item: SkillListItem;
  toggling: boolean;
  uninstalling: boolean;
  onToggle: (item: SkillListItem) => void;
  onConfigure: (item: SkillListItem) => void;
  onOpenLogs: () => void;
  onUninstall: (item: SkillListItem) => void;
}

const ACTION = 'inline-flex items-center gap-1.5 rounded-lg border px-3 py-1.5 text-xs font-medium transition-colors';

export function SkillCard({
  item,
  toggling,
  uninstalling,
  onToggle,
  onConfigure,
  onOpenLogs,
  onUninstall,
}: SkillCardProps) {
  const builtin = isBuiltinSkill(item);
  const settings = hasSettings(item);
  const configured = settings && isSkillConfigured(item);
  return (
    <article
      aria-label={item.name}
      data-skill-id={item.id}
      className="flex flex-col gap-3 rounded-2xl border border-border-secondary bg-card p-5 shadow-card"
    >
      <div className="flex items-start justify-between gap-3">
        <div className="flex min-w-0 items-start gap-3">
          <span className="text-2xl leading-none" aria-hidden="true">
            {item.icon}
          </span>
          <div className="min-w-0">
            <h3 className="truncate font-semibold text-text-primary">{item.name}</h3>
            <p className="text-xs uppercase tracking-wide text-text-tertiary">{skillCategory(item)}</p>
          </div>
        </div>
        <div className="flex shrink-0 items-center gap-2">
          <span
            className={cn(
              'rounded-full px-2 py-0.5 text-xs font-medium',
              builtin ? 'bg-blue-500/10 text-blue-600 dark:text-blue-400' : 'bg-elevated text-text-secondary',
            )}
          >
            {skillBadge(item)}
          </span>
          {item.installed ? (
            <Switch
              aria-label={`启用 ${item.name}`}
              checked={item.enabled}
              busy={toggling}
              onCheckedChange={() => onToggle(item)}
            />
          ) : (
            <span className="text-xs text-text-tertiary">未安装</span>
          )}
        </div>
      </div>
      {item.description && <p className="line-clamp-2 text-sm text-text-secondary">{item.description}</p>}
      <div className="mt-auto flex flex-wrap gap-2">
        <button
          type="button"
          disabled={!settings}
          data-configured={configured}
          onClick={() => onConfigure(item)}
          className={cn(
            ACTION,
            'disabled:cursor-not-allowed disabled:opacity-50',
            configured
              ? 'border-accent/40 bg-accent/10 text-accent hover:bg-accent/20'
              : 'border-border-primary text-text-secondary hover:bg-card-hover',
          )}
        >
          <Settings className="h-3.5 w-3.5" aria-hidden="true" />
          配置
        </button>
        <button
          type="button"
          onClick={onOpenLogs}
          className={cn(ACTION, 'border-border-primary text-text-secondary hover:bg-card-hover')}
        >
          <FileText className="h-3.5 w-3.5" aria-hidden="true" />
          日志
        </button>
        {item.installed && !builtin && (
          <button
            type="button"
            disabled={uninstalling}
            onClick={() => onUninstall(item)}
            className={cn(
              ACTION,
              'border-red-500/30 text-red-600 hover:bg-red-500/10 disabled:opacity-60 dark:text-red-400',
            )}
          >
            {uninstalling ? (
              <LoaderCircle className="h-3.5 w-3.5 animate-spin" aria-hidden="true" />
            ) : (
              <Trash2 className="h-3.5 w-3.5" aria-hidden="true" />
            )}
            {uninstalling ? '卸载中...' : '卸载'}
          </button>
        )}
      </div>
    </article>
  );
}
