import i18next, { type i18n } from 'i18next';
import LanguageDetector from 'i18next-browser-languagedetector';
import { initReactI18next } from 'react-i18next';

import en from './en';
import zh from './zh';

export const LANGUAGE_KEY = 'openclaw-language';

export const resources = {
  zh: { translation: zh },
  en: { translation: en },
} as const;

/** Sets up the languages once: stored choice first, then the browser's; fallback "zh". */
export function setupI18n(): i18n {
  const instance = i18next.createInstance();
  instance
    .use(LanguageDetector)
    .use(initReactI18next)
    .init({
      resources,
      fallbackLng: 'zh',
      interpolation: { escapeValue: false },
      detection: {
        order: ['localStorage', 'navigator'],
        lookupLocalStorage: LANGUAGE_KEY,
        caches: ['localStorage'],
      },
    });
  return instance;
}
