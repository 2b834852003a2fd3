import { createStore, useStore } from '../lib/store';

/**
 * The API key of this session: typed once, used by both tools' configure panels, the connectivity
 * test and verification. It lives only here, in the page's memory: nothing writes it to storage,
 * a log or telemetry, and it is gone when the program (or the page) closes or the wizard starts over.
 */
export interface SessionKeyState {
  readonly apiKey: string;
}

export function createSessionKeyStore() {
  const store = createStore<SessionKeyState>({ apiKey: '' });
  return {
    ...store,
    set: (apiKey: string) => store.setState({ apiKey }),
    clear: () => store.setState({ apiKey: '' }),
  };
}

export type SessionKeyStore = ReturnType<typeof createSessionKeyStore>;

export const sessionKeyStore = createSessionKeyStore();

export function useSessionKey(): string {
  return useStore(sessionKeyStore, (s) => s.apiKey);
}
