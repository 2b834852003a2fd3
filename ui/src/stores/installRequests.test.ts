import { describe, expect, it } from 'vitest';
import { createInstallRequestStore } from './installRequests';

describe('install requests', () => {
  it('adds a target once, at the end, and removes it again', () => {
    const store = createInstallRequestStore();
    store.request('node');
    store.request('codex');
    store.request('node');
    expect(store.getState().requested).toEqual(['node', 'codex']);
    store.unrequest('node');
    store.unrequest('cc-switch');
    expect(store.getState().requested).toEqual(['codex']);
  });

  it('keeps skipped targets apart from requested ones, and reset empties both', () => {
    const store = createInstallRequestStore();
    store.request('codex');
    store.skip('codex');
    store.skip('codex-app');
    store.unskip('codex');
    expect(store.getState()).toEqual({ requested: ['codex'], skipped: ['codex-app'] });
    store.reset();
    expect(store.getState()).toEqual({ requested: [], skipped: [] });
  });
});
