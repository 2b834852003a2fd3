import { FALLBACK_LANGUAGE, type Language } from './catalogue';
import { i18n } from './instance';
import type { Translator } from './translator';

/** The interface's only stored setting. */
export const LANGUAGE_STORAGE_KEY = 'quillmarsh-vidodivazu.lang';

/** "zh…" → "zh-CN", "en…" → "en", anything else (or nothing) → null. */
export function normaliseLanguageTag(tag: unknown): Language | null {
  if (typeof tag !== 'string') return null;
  const lower = tag.toLowerCase();
  if (lower.startsWith('zh')) return 'zh-CN';
  if (lower.startsWith('en')) return 'en';
  return null;
}

export interface LanguageSources {
  /** The value found under the storage key. */
  readonly stored?: unknown;
  /** The backend's `localeHint` from the app info. */
  readonly localeHint?: unknown;
  /** The web view's own language. */
  readonly browserLanguage?: unknown;
}

/** The first usable of: stored choice, backend hint, web-view language; else Simplified Chinese. */
export function chooseStartupLanguage(sources: LanguageSources): Language {
  return (
    normaliseLanguageTag(sources.stored) ??
    normaliseLanguageTag(sources.localeHint) ??
    normaliseLanguageTag(sources.browserLanguage) ??
    FALLBACK_LANGUAGE
  );
}

/** What the language choice touches outside the catalogue; tests pass their own. */
export interface LanguageEnvironment {
  readonly storage?: Pick<Storage, 'getItem' | 'setItem'> | null;
  readonly root?: { lang: string } | null;
  /** Its title is the window's title: the product name in the chosen language. */
  readonly document?: { title: string } | null;
  readonly browserLanguage?: string | null;
}

export function browserEnvironment(): LanguageEnvironment {
  return {
    storage: safeLocalStorage(),
    root: typeof document === 'undefined' ? null : document.documentElement,
    document: typeof document === 'undefined' ? null : document,
    browserLanguage: typeof navigator === 'undefined' ? null : navigator.language,
  };
}

export function detectStartupLanguage(localeHint: unknown, env: LanguageEnvironment = browserEnvironment()): Language {
  return chooseStartupLanguage({
    stored: readStored(env),
    localeHint,
    browserLanguage: env.browserLanguage,
  });
}

/**
 * Stores the choice (also when it was only detected), switches the catalogue, and marks the
 * document's language so that fonts and screen readers follow.
 */
export function applyLanguage(
  language: Language,
  env: LanguageEnvironment = browserEnvironment(),
  translator: Translator = i18n,
): void {
  try {
    env.storage?.setItem(LANGUAGE_STORAGE_KEY, language);
  } catch {
    // Storage can be unavailable (private mode, quota); the choice then lasts for this run only.
  }
  translator.setLanguage(language);
  if (env.root) env.root.lang = language;
  if (env.document) env.document.title = translator.t('app.name');
}

/** The language the header's language button switches to. */
export function toggledLanguage(current: string): Language {
  return current.startsWith('zh') ? 'en' : 'zh-CN';
}

/** The language button shows the current language in its own script. */
export function languageButtonLabel(current: string): string {
  return current.startsWith('zh') ? '中文' : 'EN';
}

function readStored(env: LanguageEnvironment): string | null {
  try {
    return env.storage?.getItem(LANGUAGE_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
