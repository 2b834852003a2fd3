import { describe, expect, it, vi } from 'vitest';
import { fakeCall } from '../lib/transport.fixture';
import type { AppConfig, AppInfo } from '../lib/types';
import { createAppInfoStore } from './appInfo';

const info = { name: 'quillmarsh-onboarding', version: '0.1.0', localeHint: 'en', logDir: '/logs' } as AppInfo;
const config = { telemetry: { enabled: false, endpoint: '', flushIntervalSeconds: 30 } } as AppConfig;

function fakeBackend(answers: Record<string, () => Promise<unknown>>) {
  return vi.fn((name: string) => answers[name]());
}

describe('start-up', () => {
  it('asks for info and preset at once, stores both and applies the language', async () => {
    let releaseInfo!: () => void;
    const invoke = fakeBackend({
      get_app_info: () => new Promise((resolve) => (releaseInfo = () => resolve(info))),
      get_app_config: async () => config,
    });
    const applyStartupLanguage = vi.fn();
    const store = createAppInfoStore({ invoke: fakeCall(invoke), applyStartupLanguage });

    const done = store.bootstrap();
    expect(invoke.mock.calls.map(([name]) => name)).toEqual(['get_app_info', 'get_app_config']);
    expect(store.getState()).toMatchObject({ loading: true, error: null });
    releaseInfo();
    await done;

    expect(store.getState()).toEqual({ info, config, loading: false, error: null });
    expect(applyStartupLanguage).toHaveBeenCalledWith(info);
  });

  it.each<[string, Record<string, () => Promise<unknown>>, string, boolean]>([
    [
      'the preset call fails',
      { get_app_info: async () => info, get_app_config: () => Promise.reject({ code: 'config', message: 'configuration error: bad', params: {} }) },
      'configuration error: bad',
      true,
    ],
    [
      'the info call is refused',
      { get_app_info: () => Promise.reject('unknown command `get_app_info`'), get_app_config: async () => config },
      'unknown command `get_app_info`',
      false,
    ],
  ])('shows the error message when %s, and picks the language only from an info answer', async (_, answers, message, languageApplied) => {
    const applyStartupLanguage = vi.fn();
    const store = createAppInfoStore({ invoke: fakeCall(fakeBackend(answers)), applyStartupLanguage });
    await store.bootstrap();
    expect(store.getState()).toEqual({ info: null, config: null, loading: false, error: message });
    expect(applyStartupLanguage).toHaveBeenCalledTimes(languageApplied ? 1 : 0);
  });

  it('runs only once, however often the root view asks', async () => {
    const invoke = fakeBackend({ get_app_info: async () => info, get_app_config: async () => config });
    const store = createAppInfoStore({ invoke: fakeCall(invoke), applyStartupLanguage: () => {} });
    await Promise.all([store.bootstrap(), store.bootstrap()]);
    await store.bootstrap();
    expect(invoke).toHaveBeenCalledTimes(2);
  });
});
