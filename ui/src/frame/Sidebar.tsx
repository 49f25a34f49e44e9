import { Activity } from 'lucide-react';

import { cn } from '../lib/cn';
import { DEFAULT_GATEWAY_PORT, type ServiceStatus } from '../types/backend';
import type { NavigateToPage, PageId } from '../types/pages';
import { visibleGroups } from './navigation';

export interface SidebarProps {
  currentPage: PageId;
  onNavigate: NavigateToPage;
  serviceStatus: ServiceStatus | null;
  showAgentsNav: boolean;
}

/** The left bar: brand, the navigation groups and the gateway's state. */
export function Sidebar({ currentPage, onNavigate, serviceStatus, showAgentsNav }: SidebarProps) {
  const running = serviceStatus?.running === true;
  const port = serviceStatus?.port ?? DEFAULT_GATEWAY_PORT;
  return (
    <aside className="relative flex h-full w-64 shrink-0 flex-col border-r border-border-secondary bg-[#fafafa] dark:bg-app">
      <div className="flex h-16 shrink-0 items-center gap-3 border-b border-border-secondary bg-sidebar px-5">
        <img src="/logo.png" alt="维克澜 Logo" className="h-8 w-8 rounded-lg" />
        <div className="flex flex-col leading-tight">
          <span className="text-sm font-bold text-text-primary">维克澜</span>
          <span className="text-[10px] uppercase tracking-widest text-text-tertiary">VEXLAN</span>
        </div>
      </div>

      <nav aria-label="主导航" className="flex min-h-0 flex-1 flex-col overflow-y-auto bg-sidebar">
        <div className="flex-1 space-y-5 px-3 py-4">
          {visibleGroups(showAgentsNav).map((group) => (
            <div key={group.title}>
              <div className="px-3 pb-1.5 text-[10px] font-bold uppercase tracking-wider text-text-tertiary">
                {group.title}
              </div>
              <div className="space-y-0.5">
                {group.items.map(({ id, label, icon: Icon }) => {
                  const active = id === currentPage;
                  return (
                    <button
                      key={id}
                      type="button"
                      aria-current={active ? 'page' : undefined}
                      onClick={() => void onNavigate(id)}
                      className={cn(
                        'flex w-full items-center gap-3 rounded-lg px-3 py-2 text-left text-sm font-medium transition-colors',
                        active
                          ? 'bg-[#d02e28] text-white shadow-sm'
                          : 'text-text-secondary hover:bg-card-hover hover:text-text-primary',
                      )}
                    >
                      <Icon size={18} className={active ? 'text-white' : undefined} />
                      <span>{label}</span>
                    </button>
                  );
                })}
              </div>
            </div>
          ))}
        </div>

        <div className="shrink-0 border-t border-border-secondary bg-[#fafafa] px-5 py-3 dark:bg-app">
          <div className="text-[10px] font-bold uppercase tracking-wider text-text-tertiary">SYSTEM STATUS</div>
          <div className="mt-2 flex items-center gap-2">
            <span
              className={cn('h-2 w-2 rounded-[2px]', running ? 'bg-green-500' : 'bg-[#d02e28]')}
            />
            <span className={cn('text-xs font-semibold', running ? 'text-green-600 dark:text-green-500' : 'text-[#d02e28]')}>
              {running ? 'RUNNING' : 'STOPPED'}
            </span>
          </div>
          <div className="mt-1.5 flex items-center gap-1.5 text-xs text-text-tertiary">
            <Activity size={12} />
            <span>Gateway {port}</span>
          </div>
        </div>
      </nav>
    </aside>
  );
}
