import { useTranslation } from 'react-i18next';

import type { PageId } from '../types/pages';

export interface PageHeaderText {
  title: string;
  description: string;
}

/** Built-in header texts, used where the translation resources have none. */
export const PAGE_HEADERS: Record<PageId, PageHeaderText> = {
  dashboard: { title: '概览', description: '服务状态、日志与快捷操作' },
  logs: { title: '应用日志', description: '查看 Manager 应用的控制台日志' },
  ai: { title: 'AI 模型配置', description: '配置 AI 提供商和模型' },
  multimodal: { title: '多模态能力', description: '管理图片、音频、视频与语音播报的默认能力和脚本' },
  agents: { title: '代理配置', description: '管理角色、路由、工具权限与工作空间' },
  channels: { title: '消息渠道', description: '配置 Telegram、Discord、飞书等' },
  skills: { title: '技能库', description: '管理内置、官方、社区与自定义技能' },
  cron: { title: '定时任务', description: '基于官方 openclaw cron 管理周期任务' },
  memory: { title: '记忆中心', description: '管理官方 memory 状态、搜索与提升流程' },
  security: { title: '安全防护', description: '安全风险检测与一键修复' },
  settings: { title: '设置', description: '身份配置与高级选项' },
  about: { title: '关于', description: '版本信息与检查更新' },
};

/** The header of a page: the chosen language's text, else Chinese, else the built-in text. */
export function usePageHeader(page: PageId): PageHeaderText {
  const { t } = useTranslation();
  const fallback = PAGE_HEADERS[page];
  return {
    title: t(`header.${page}.title`, fallback.title),
    description: t(`header.${page}.description`, fallback.description),
  };
}
