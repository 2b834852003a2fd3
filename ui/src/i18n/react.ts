import { useMemo, useSyncExternalStore } from 'react';
import { DEFAULT_NAMESPACE, type Language, type Namespace } from './catalogue';
import { i18n } from './instance';
import type { TFunction } from './translator';

/** The current language; the calling view re-renders when it changes. */
export function useLanguage(): Language {
  return useSyncExternalStore(i18n.subscribe, i18n.getLanguage, i18n.getLanguage);
}

/**
 * A translate function for a view, with its own default namespace. A new function is handed
 * out after each language change so that memoised children re-render too.
 */
export function useT(defaultNs: Namespace = DEFAULT_NAMESPACE): TFunction {
  const language = useLanguage();
  return useMemo(() => i18n.makeT(defaultNs), [defaultNs, language]);
}
