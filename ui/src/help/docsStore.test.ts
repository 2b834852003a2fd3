import { beforeEach, describe, expect, it } from 'vitest';
import { createFakeTransport, deferred, type FakeTransport } from '../lib/transport.fixture';
import { initTransport } from '../lib/transport';
import type { DocsIndex } from '../lib/types';
import { createDocsStore, pageKey } from './docsStore';
import { indexFor, pageFor } from './fixtures';

let backend: FakeTransport;
beforeEach(() => {
  backend = createFakeTransport();
  initTransport(backend);
});

describe('docs store', () => {
  it('loads once, keeps data, and answers a failure only to a forced reload', async () => {
    const store = createDocsStore();
    backend.answer('fetch_docs_index', () => Promise.reject({ code: 'network', message: 'network error: connect', params: {} }));
    await Promise.all([store.loadIndex('en'), store.loadIndex('en')]);
    expect(backend.names()).toEqual(['fetch_docs_index']);
    expect(store.getState().index.en.error?.code).toBe('network');
    await store.loadIndex('en');
    expect(backend.calls).toHaveLength(1);

    backend.answer('fetch_docs_index', ({ lang }) => indexFor(String(lang)));
    await store.loadIndex('en', true);
    expect(store.getState().index.en).toMatchObject({ loading: false, error: null });
    expect(store.getState().index.en.data?.sections).toHaveLength(9);
    await store.loadIndex('en');
    expect(backend.calls).toHaveLength(2);
    expect(backend.argsOf('fetch_docs_index')).toEqual({ lang: 'en' });
  });

  it('lets only the newest load of a key store its answer, and keeps old data while reloading', async () => {
    const store = createDocsStore();
    const first = deferred<DocsIndex>();
    const second = deferred<DocsIndex>();
    const answers = [first, second];
    backend.answer('fetch_docs_index', () => answers.shift()!.promise);
    const a = store.loadIndex('en');
    const b = store.loadIndex('en', true);
    second.resolve(indexFor('en', 'remote'));
    await b;
    first.resolve(indexFor('en', 'cache'));
    await a;
    expect(store.getState().index.en.data?.source).toBe('remote');

    const reload = deferred<DocsIndex>();
    backend.answer('fetch_docs_index', () => reload.promise);
    const c = store.loadIndex('en', true);
    expect(store.getState().index.en).toMatchObject({ loading: true, data: { source: 'remote' } });
    reload.resolve(indexFor('en', 'cache'));
    await c;
    expect(store.getState().index.en.data?.source).toBe('cache');
  });

  it('keys pages by language and id, refuses malformed answers, and selects per language', async () => {
    const store = createDocsStore();
    backend.answer('fetch_doc_page', ({ id, lang }) => (id === 'bad' ? { nothing: true } : pageFor(String(id), String(lang))));
    await store.loadPage('en', 'faq');
    await store.loadPage('zh-CN', 'faq');
    await store.loadPage('en', 'bad');
    expect(store.getState().pages[pageKey('zh-CN', 'faq')].data?.title).toBe('常见问题');
    expect(store.getState().pages[pageKey('en', 'bad')].error?.code).toBe('other');
    store.select('en', 'faq');
    store.select('zh-CN', 'verify');
    expect(store.getState().selected).toEqual({ en: 'faq', 'zh-CN': 'verify' });
    store.reset();
    expect(store.getState()).toEqual({ index: {}, pages: {}, selected: {} });
  });
});
