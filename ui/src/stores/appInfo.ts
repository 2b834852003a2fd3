import { normaliseError } from '../lib/errors';
import { createStore, useStore } from '../lib/store';
import { call, type Call } from '../lib/commands';
import type { AppConfig, AppInfo } from '../lib/types';

export interface AppInfoState {
  readonly info: AppInfo | null;
  readonly config: AppConfig | null;
  readonly loading: boolean;
  /** The start-up failure's message; the window then shows only the error screen. */
  readonly error: string | null;
}

export interface AppInfoDeps {
  readonly invoke: Call;
  /** Picks and applies the first language once the backend has told its locale hint. */
  readonly applyStartupLanguage: (info: AppInfo) => void | Promise<void>;
}

const defaultDeps: AppInfoDeps = {
  invoke: call,
  // The catalogues come with the interface, not with the first script (see main.tsx).
  applyStartupLanguage: async (info) => {
    const { applyLanguage, detectStartupLanguage } = await import('../i18n');
    applyLanguage(detectStartupLanguage(info.localeHint));
  },
};

export function createAppInfoStore(deps: AppInfoDeps = defaultDeps) {
  const store = createStore<AppInfoState>({ info: null, config: null, loading: false, error: null });
  let started: Promise<void> | null = null;

  /** Asks for the app info and the preset at once. Runs once; nothing retries a failed start. */
  const bootstrap = (): Promise<void> => (started ??= run());

  async function run(): Promise<void> {
    store.setState({ loading: true, error: null });
    const infoCall = deps.invoke('get_app_info');
    const configCall = deps.invoke('get_app_config');
    // The language is chosen as soon as the info is in, even if the preset call fails, so
    // that the error screen already speaks the user's language.
    const languageApplied = infoCall.then(deps.applyStartupLanguage).catch(() => {});
    try {
      const [info, config] = await Promise.all([infoCall, configCall]);
      await languageApplied;
      store.setState({ info, config, loading: false });
    } catch (failure) {
      await languageApplied;
      store.setState({ loading: false, error: normaliseError(failure).message });
    }
  }

  return { ...store, bootstrap };
}

export const appInfoStore = createAppInfoStore();

export function useAppInfo<T>(select: (state: AppInfoState) => T): T {
  return useStore(appInfoStore, select);
}
