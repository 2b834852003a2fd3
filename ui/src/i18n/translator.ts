import {
  DEFAULT_NAMESPACE,
  FALLBACK_LANGUAGE,
  type Language,
  type MessageTree,
  type Namespace,
  type Resources,
} from './catalogue';
import { interpolate } from './interpolate';

/** Named values for the placeholders; `defaultValue` is the text used when no key exists. */
export interface TranslateValues {
  readonly defaultValue?: string;
  readonly [name: string]: unknown;
}

/** One key, or several tried in order (the first that exists wins). */
export type KeyOrKeys = string | readonly string[];

export type TFunction = (key: KeyOrKeys, values?: TranslateValues) => string;

export interface Translator {
  /** Translates with `common` as the default namespace. */
  readonly t: TFunction;
  /** Whether the key has a text in the current or the fallback language. */
  exists(key: string, defaultNs?: Namespace): boolean;
  /** A translate function for a view whose keys live mostly in another namespace. */
  makeT(defaultNs: Namespace): TFunction;
  getLanguage(): Language;
  setLanguage(language: Language): void;
  /** Called after every change of language; returns the unsubscribe function. */
  subscribe(listener: () => void): () => void;
}

export function createTranslator(resources: Resources, initial: Language = FALLBACK_LANGUAGE): Translator {
  let language = initial;
  const listeners = new Set<() => void>();

  const lookup = (key: string, defaultNs: string): string | undefined => {
    const { namespace, path } = splitKey(key, defaultNs);
    for (const lang of languageOrder(language)) {
      const text = resolvePath(resources[lang]?.[namespace], path);
      if (text !== undefined) return text;
    }
    return undefined;
  };

  const makeT =
    (defaultNs: Namespace): TFunction =>
    (keyOrKeys, values = {}) => {
      const keys = typeof keyOrKeys === 'string' ? [keyOrKeys] : keyOrKeys;
      const { defaultValue, ...named } = values;
      for (const key of keys) {
        const text = lookup(key, defaultNs);
        if (text !== undefined) return interpolate(text, named);
      }
      if (defaultValue !== undefined) return interpolate(defaultValue, named);
      return keys[0] ?? '';
    };

  return {
    t: makeT(DEFAULT_NAMESPACE),
    makeT,
    exists: (key, defaultNs = DEFAULT_NAMESPACE) => lookup(key, defaultNs) !== undefined,
    getLanguage: () => language,
    setLanguage(next) {
      if (next === language) return;
      language = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

function languageOrder(current: Language): Language[] {
  return current === FALLBACK_LANGUAGE ? [current] : [current, FALLBACK_LANGUAGE];
}

/** `checks:screen.title` → namespace `checks`, path `screen.title`; no prefix → the default namespace. */
function splitKey(key: string, defaultNs: string): { namespace: string; path: string } {
  const colon = key.indexOf(':');
  if (colon <= 0) return { namespace: defaultNs, path: key };
  return { namespace: key.slice(0, colon), path: key.slice(colon + 1) };
}

/** Only a leaf counts: a path that ends on a group is as missing as one that leads nowhere. */
function resolvePath(tree: MessageTree | undefined, path: string): string | undefined {
  let node: string | MessageTree | undefined = tree;
  for (const segment of path.split('.')) {
    if (node === undefined || typeof node === 'string' || !Object.hasOwn(node, segment)) return undefined;
    node = node[segment];
  }
  return typeof node === 'string' ? node : undefined;
}
