import { ExternalLink, LoaderCircle, Plus, Search } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button, Input } from '../../components/ui';
import { openWithSystem } from '../../lib/bridge';
import { cn } from '../../lib/cn';
import type { SkillListItem } from '../../types/skills';
import type { RegisterBeforeLeave } from '../../types/pages';
import { InstallDialog } from './components/InstallDialog';
import { SkillCard } from './components/SkillCard';
import { SkillSettingsDialog } from './components/SkillSettingsDialog';
import { UninstallDialog } from './components/UninstallDialog';
import { useSkillActions } from './hooks/useSkillActions';
import { useSkillsList } from './hooks/useSkillsList';
import { SKILLHUB_URL, tabCounts, visibleSkills, type SkillFilter } from './skillsView';

export interface SkillsPageProps {
  onOpenLogs: () => void;
  registerBeforeLeave: RegisterBeforeLeave;
}

const TABS: { filter: SkillFilter; label: string }[] = [
  { filter: 'all', label: '全部' },
  { filter: 'builtin', label: '内置' },
  { filter: 'other', label: '其他' },
];

function openSkillHub() {
  openWithSystem(SKILLHUB_URL).catch(() => {
    window.open(SKILLHUB_URL, '_blank', 'noopener,noreferrer');
  });
}

/** The skill library: every skill as a card with its switch, settings and uninstall. */
export function SkillsPage({ onOpenLogs, registerBeforeLeave }: SkillsPageProps) {
  const { list, setList, loading, scanning, loadError, refresh } = useSkillsList();
  const actions = useSkillActions(setList, refresh);
  const [filter, setFilter] = useState<SkillFilter>('all');
  const [search, setSearch] = useState('');
  const [settingsSkill, setSettingsSkill] = useState<SkillListItem | null>(null);
  const [installOpen, setInstallOpen] = useState(false);

  useEffect(() => {
    registerBeforeLeave(null);
    return () => registerBeforeLeave(null);
  }, [registerBeforeLeave]);

  const counts = tabCounts(list);
  const shown = visibleSkills(list, filter, search.trim());

  let body;
  if (loading) {
    body = (
      <div className="flex justify-center py-16">
        <LoaderCircle className="h-6 w-6 animate-spin text-text-tertiary" aria-label="加载中" />
      </div>
    );
  } else if (shown.length === 0) {
    const text = scanning
      ? '正在扫描技能，请稍等...'
      : search.trim() !== ''
        ? '没有找到匹配的技能'
        : '当前分类下还没有本地技能';
    body = <p className="py-16 text-center text-sm text-text-secondary">{text}</p>;
  } else {
    body = (
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-2">
        {shown.map((item) => (
          <SkillCard
            key={item.id}
            item={item}
            toggling={actions.toggling === item.id}
            uninstalling={actions.uninstalling === item.id}
            onToggle={(skill) => void actions.toggle(skill)}
            onConfigure={setSettingsSkill}
            onOpenLogs={onOpenLogs}
            onUninstall={actions.askUninstall}
          />
        ))}
      </div>
    );
  }

  return (
    <div className="space-y-4" data-page="skills">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex gap-1 rounded-xl bg-elevated p-1" role="tablist" aria-label="技能分类">
          {TABS.map(({ filter: tab, label }) => (
            <button
              key={tab}
              type="button"
              role="tab"
              aria-selected={filter === tab}
              onClick={() => setFilter(tab)}
              className={cn(
                'rounded-lg px-3 py-1.5 text-sm font-medium transition-colors',
                filter === tab ? 'bg-card text-text-primary shadow-card' : 'text-text-secondary hover:text-text-primary',
              )}
            >
              {`${label} (${counts[tab]})`}
            </button>
          ))}
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <div className="relative">
            <Search
              className="pointer-events-none absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-text-tertiary"
              aria-hidden="true"
            />
            <Input
              type="search"
              aria-label="搜索技能"
              placeholder="搜索技能..."
              className="w-56 pl-9"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          </div>
          <Button variant="secondary" onClick={openSkillHub}>
            <ExternalLink className="h-4 w-4" aria-hidden="true" />
            打开 SkillHub
          </Button>
          <Button onClick={() => setInstallOpen(true)}>
            <Plus className="h-4 w-4" aria-hidden="true" />
            安装本地技能
          </Button>
        </div>
      </div>

      {actions.notice && (
        <p
          role={actions.notice.type === 'error' ? 'alert' : 'status'}
          className={cn(
            'rounded-lg px-3 py-2 text-sm',
            actions.notice.type === 'error'
              ? 'bg-accent/10 text-accent'
              : 'bg-green-500/10 text-green-700 dark:text-green-400',
          )}
        >
          {actions.notice.message}
        </p>
      )}

      {loadError && (
        <p role="alert" className="break-words rounded-lg bg-accent/10 px-3 py-2 text-sm text-accent">
          {loadError}
        </p>
      )}

      {body}

      <SkillSettingsDialog
        item={settingsSkill}
        onClose={() => setSettingsSkill(null)}
        onSave={(item, form) => {
          setSettingsSkill(null);
          void actions.saveSettings(item, form);
        }}
      />
      <UninstallDialog
        item={actions.uninstallCandidate}
        uninstalling={actions.uninstalling !== null}
        onCancel={actions.cancelUninstall}
        onConfirm={() => void actions.confirmUninstall()}
      />
      <InstallDialog isOpen={installOpen} onClose={() => setInstallOpen(false)} onInstalled={() => void refresh()} />
    </div>
  );
}
