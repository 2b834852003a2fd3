import { FALLBACK_LANGUAGE, resources, type Language } from './catalogue';
import { createTranslator } from './translator';

/**
 * The language the page was first painted in: the page's first script puts the stored choice
 * on the document before anything is drawn. Without it (tests, a page without the script),
 * Simplified Chinese.
 */
function paintedLanguage(): Language {
  const tag = typeof document === 'undefined' ? '' : document.documentElement.lang;
  return tag.toLowerCase().startsWith('en') ? 'en' : FALLBACK_LANGUAGE;
}

/**
 * The interface's one catalogue. It starts in the language of the first paint, so that its
 * first frame does not change language; the start-up language choice may still switch it once
 * the app info has arrived (the backend's hint, when nothing was stored).
 */
export const i18n = createTranslator(resources, paintedLanguage());

export const { t, exists, makeT } = i18n;
