import { normaliseError, type NormalisedError } from '../lib/errors';
import { createStore, useStore } from '../lib/store';
import { call } from '../lib/commands';
import type { DocPage, DocsIndex } from '../lib/types';

export interface Loadable<T> {
  readonly data: T | null;
  readonly loading: boolean;
  readonly error: NormalisedError | null;
}

export interface DocsState {
  /** Per language. */
  readonly index: Readonly<Record<string, Loadable<DocsIndex>>>;
  /** Per language and section id, keyed "<lang>/<id>". */
  readonly pages: Readonly<Record<string, Loadable<DocPage>>>;
  /** Per language: the selected section id. */
  readonly selected: Readonly<Record<string, string>>;
}

const EMPTY: DocsState = { index: {}, pages: {}, selected: {} };

export function pageKey(lang: string, id: string): string {
  return `${lang}/${id}`;
}

type Table = 'index' | 'pages';

export function createDocsStore() {
  const store = createStore<DocsState>(EMPTY);
  // Each load takes the next number of its key; only the newest load of a key may store its outcome.
  let latest = new Map<string, number>();
  let counter = 0;

  const patch = (table: Table, key: string, update: (entry: Loadable<unknown>) => Loadable<unknown>) =>
    store.setState((s) => {
      const entries = s[table] as Record<string, Loadable<unknown>>;
      const entry = entries[key] ?? { data: null, loading: false, error: null };
      return { [table]: { ...entries, [key]: update(entry) } };
    });

  async function load<T>(table: Table, key: string, force: boolean, fetch: () => Promise<T>, valid: (v: unknown) => boolean) {
    const entry = store.getState()[table][key];
    // Without force: data is kept, a load in progress is not repeated, and a failure waits for Retry.
    if (!force && entry && (entry.data !== null || entry.loading || entry.error !== null)) return;
    const id = `${table}:${key}`;
    const number = ++counter;
    latest.set(id, number);
    patch(table, key, (e) => ({ ...e, loading: true, error: null }));
    let outcome: Partial<Loadable<unknown>>;
    try {
      const value = await fetch();
      outcome = valid(value) ? { data: value, error: null } : { error: normaliseError(new Error('malformed answer from the backend')) };
    } catch (failure) {
      outcome = { error: normaliseError(failure) };
    }
    if (latest.get(id) !== number) return;
    patch(table, key, (e) => ({ ...e, ...outcome, loading: false }));
  }

  return {
    ...store,
    loadIndex: (lang: string, force = false) =>
      load('index', lang, force, () => call('fetch_docs_index', { lang }), isDocsIndex),
    loadPage: (lang: string, id: string, force = false) =>
      load('pages', pageKey(lang, id), force, () => call('fetch_doc_page', { id, lang }), isDocPage),
    select: (lang: string, id: string) => {
      if (store.getState().selected[lang] === id) return;
      store.setState((s) => ({ selected: { ...s.selected, [lang]: id } }));
    },
    reset: () => {
      latest = new Map();
      store.setState(EMPTY);
    },
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isSectionList(value: unknown, depth = 0): boolean {
  return (
    Array.isArray(value) &&
    depth < 32 &&
    value.every(
      (s) =>
        isObject(s) &&
        typeof s.id === 'string' &&
        typeof s.title === 'string' &&
        typeof s.path === 'string' &&
        (s.wizardStep === null || s.wizardStep === undefined || typeof s.wizardStep === 'string') &&
        (s.children === undefined || isSectionList(s.children, depth + 1)),
    )
  );
}

function isDocsIndex(value: unknown): boolean {
  return isObject(value) && isSectionList(value.sections) && typeof value.source === 'string';
}

function isDocPage(value: unknown): boolean {
  return isObject(value) && typeof value.markdown === 'string' && typeof value.title === 'string';
}

export type DocsStore = ReturnType<typeof createDocsStore>;

/** Outlives the drawer: reopening shows what was loaded before at once. */
export const docsStore = createDocsStore();

export function useDocs<T>(select: (state: DocsState) => T): T {
  return useStore(docsStore, select);
}
