import { render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { PageId } from '../../types/pages';
import { setupI18n } from '..';
import { usePageHeader } from '../pageHeaders';

function Header({ page }: { page: PageId }) {
  const { title, description } = usePageHeader(page);
  return (
    <header>
      <h1>{title}</h1>
      <p>{description}</p>
    </header>
  );
}

function renderHeader(page: PageId) {
  const i18n = setupI18n();
  render(
    <I18nextProvider i18n={i18n}>
      <Header page={page} />
    </I18nextProvider>,
  );
  return i18n;
}

function useBrowserLanguages(languages: string[]) {
  vi.spyOn(navigator, 'languages', 'get').mockReturnValue(languages);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(languages[0]);
}

afterEach(() => {
  vi.restoreAllMocks();
});

const zhHeaders: { page: PageId; title: string; description: string }[] = [
  { page: 'dashboard', title: '概览', description: '服务状态、日志与快捷操作' },
  { page: 'ai', title: 'AI 模型配置', description: '配置 AI 提供商和模型' },
  { page: 'channels', title: '消息渠道', description: '配置 Telegram、Discord、飞书等' },
  { page: 'logs', title: '应用日志', description: '查看 Manager 应用的控制台日志' },
  { page: 'settings', title: '设置', description: '身份配置与高级选项' },
  { page: 'multimodal', title: '多模态能力', description: '管理图片、音频、视频与语音播报的默认能力和脚本' },
  { page: 'agents', title: '代理配置', description: '管理角色、路由、工具权限与工作空间' },
  { page: 'cron', title: '定时任务', description: '基于官方 openclaw cron 管理周期任务' },
  { page: 'memory', title: '记忆中心', description: '管理官方 memory 状态、搜索与提升流程' },
  { page: 'skills', title: '技能库', description: '管理内置、官方、社区与自定义技能' },
  { page: 'security', title: '安全防护', description: '安全风险检测与一键修复' },
];

const enOverrides: Partial<Record<PageId, { title: string; description: string }>> = {
  dashboard: { title: 'Overview', description: 'Service status, logs, and quick actions' },
  ai: { title: 'AI Model Config', description: 'Configure AI providers and models' },
  channels: { title: 'Message Channels', description: 'Configure Telegram, Discord, Feishu, etc.' },
  logs: { title: 'App Logs', description: 'View Manager application console logs' },
  settings: { title: 'Settings', description: 'Identity settings and advanced options' },
};

describe('page headers in Chinese', () => {
  it.each(zhHeaders)('$page', ({ page, title, description }) => {
    localStorage.setItem('openclaw-language', 'zh');
    renderHeader(page);
    expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
    expect(screen.getByText(description)).toBeInTheDocument();
  });

  it('shows the about page with its built-in title', () => {
    localStorage.setItem('openclaw-language', 'zh');
    renderHeader('about');
    expect(screen.getByRole('heading', { name: '关于' })).toBeInTheDocument();
  });
});

describe('page headers in English', () => {
  it.each(zhHeaders.map((h) => ({ ...h, ...(enOverrides[h.page] ?? {}) })))('$page', ({ page, title, description }) => {
    localStorage.setItem('openclaw-language', 'en');
    renderHeader(page);
    expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
    expect(screen.getByText(description)).toBeInTheDocument();
  });
});

describe('language choice', () => {
  it('falls back to Chinese for a language without resources', () => {
    localStorage.setItem('openclaw-language', 'fr');
    renderHeader('dashboard');
    expect(screen.getByRole('heading', { name: '概览' })).toBeInTheDocument();
  });

  it('stores the browser language on first start and keeps it later', () => {
    useBrowserLanguages(['en-US', 'en']);
    renderHeader('logs');
    expect(screen.getByRole('heading', { name: 'App Logs' })).toBeInTheDocument();
    expect(localStorage.getItem('openclaw-language')).toBe('en-US');
  });

  it('lets the stored language win over the browser', () => {
    useBrowserLanguages(['en-US']);
    localStorage.setItem('openclaw-language', 'zh-CN');
    renderHeader('logs');
    expect(screen.getByRole('heading', { name: '应用日志' })).toBeInTheDocument();
    expect(localStorage.getItem('openclaw-language')).toBe('zh-CN');
  });
});
