import { render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it, vi } from 'vitest';

import { PAGE_IDS, type PageId } from '../../types/pages';
import { resources, setupI18n } from '..';
import { PAGE_HEADERS, type PageHeaderText, usePageHeader } from '../pageHeaders';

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

type Headers = Partial<Record<PageId, PageHeaderText>>;
const translated: Record<'zh' | 'en', Headers> = {
  zh: resources.zh.translation.header as Headers,
  en: resources.en.translation.header as Headers,
};

/** What a page's header shows: the chosen language's text, else the Chinese one, else the built-in one. */
function shownHeader(page: PageId, language: 'zh' | 'en'): PageHeaderText {
  return translated[language][page] ?? translated.zh[page] ?? PAGE_HEADERS[page];
}

describe.each(['zh', 'en'] as const)('page headers in %s', (language) => {
  it.each(PAGE_IDS)('%s', (page) => {
    localStorage.setItem('openclaw-language', language);
    renderHeader(page);
    const { title, description } = shownHeader(page, language);
    expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
    expect(screen.getByText(description)).toBeInTheDocument();
  });
});

describe('texts each page falls back to', () => {
  it('a page the resources leave out shows its built-in text', () => {
    expect(translated.zh.about).toBeUndefined();
    localStorage.setItem('openclaw-language', 'en');
    renderHeader('about');
    expect(screen.getByRole('heading', { name: '关于' })).toBeInTheDocument();
    expect(screen.getByText('版本信息与检查更新')).toBeInTheDocument();
  });

  it('English shows its own text where it has one', () => {
    localStorage.setItem('openclaw-language', 'en');
    renderHeader('settings');
    expect(screen.getByRole('heading', { name: 'Settings' })).toBeInTheDocument();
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
