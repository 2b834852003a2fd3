// Controller dependencies for tests: a machine with nothing requested, events dropped, and the
// given overrides (calls, listeners, platform, clock).
import type { EnvSnapshot } from '../../lib/checks';
import type { InstallDeps } from './controller';

export function fakeDeps(overrides: Partial<InstallDeps> = {}): InstallDeps {
  return {
    invoke: async () => null,
    listen: async () => () => {},
    getSnapshot: () => ({ checks: [] }) as unknown as EnvSnapshot,
    setSnapshot: () => {},
    selectedTools: () => [],
    requested: () => [],
    skipped: () => [],
    unrequest: () => {},
    skip: () => {},
    unskip: () => {},
    setNavigationLocked: () => {},
    npmRegistries: () => [],
    track: async () => {},
    later: (run) => run(),
    ...overrides,
  };
}
