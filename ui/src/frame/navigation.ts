import {
  Bot,
  Cable,
  Clock3,
  Database,
  Image,
  Info,
  LayoutDashboard,
  Monitor,
  Puzzle,
  ScrollText,
  Settings,
  ShieldAlert,
  type LucideIcon,
} from 'lucide-react';

import type { PageId } from '../types/pages';

export interface SidebarItem {
  id: PageId;
  label: string;
  icon: LucideIcon;
  /** Shown only while the agents flag is on. */
  hideWhenAgentsDisabled?: boolean;
}

export interface SidebarGroup {
  title: string;
  items: SidebarItem[];
}

export const SIDEBAR_GROUPS: SidebarGroup[] = [
  {
    title: '工作台',
    items: [
      { id: 'dashboard', label: '仪表盘', icon: LayoutDashboard },
      { id: 'logs', label: '日志中心', icon: ScrollText },
    ],
  },
  {
    title: '配置',
    items: [
      { id: 'ai', label: '大模型', icon: Bot },
      { id: 'multimodal', label: '多模态能力', icon: Image },
      { id: 'agents', label: '代理', icon: Monitor, hideWhenAgentsDisabled: true },
      { id: 'channels', label: '连接渠道', icon: Cable },
      { id: 'skills', label: '技能库', icon: Puzzle },
    ],
  },
  {
    title: '自动化',
    items: [
      { id: 'cron', label: '定时任务', icon: Clock3 },
      { id: 'memory', label: '记忆中心', icon: Database },
    ],
  },
  {
    title: '系统',
    items: [
      { id: 'security', label: '安全扫描', icon: ShieldAlert },
      { id: 'settings', label: '系统设置', icon: Settings },
      { id: 'about', label: '关于', icon: Info },
    ],
  },
];

/** The groups as the sidebar shows them: hidden items left out, empty groups dropped. */
export function visibleGroups(showAgentsNav: boolean): SidebarGroup[] {
  return SIDEBAR_GROUPS.map((group) => ({
    ...group,
    items: group.items.filter((item) => showAgentsNav || !item.hideWhenAgentsDisabled),
  })).filter((group) => group.items.length > 0);
}
