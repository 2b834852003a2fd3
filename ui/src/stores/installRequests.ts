import { createStore, useStore } from '../lib/store';
import type { InstallTarget } from '../lib/steps';

/** Targets asked for on the check page, and those skipped on the install page. */
export interface InstallRequestState {
  readonly requested: readonly InstallTarget[];
  readonly skipped: readonly InstallTarget[];
}

const initial = (): InstallRequestState => ({ requested: [], skipped: [] });

const added = (list: readonly InstallTarget[], target: InstallTarget) =>
  list.includes(target) ? list : [...list, target];
const removed = (list: readonly InstallTarget[], target: InstallTarget) => list.filter((t) => t !== target);

export function createInstallRequestStore() {
  const store = createStore<InstallRequestState>(initial());
  const { setState } = store;
  return {
    ...store,
    request: (target: InstallTarget) => setState((s) => ({ requested: added(s.requested, target) })),
    unrequest: (target: InstallTarget) => setState((s) => ({ requested: removed(s.requested, target) })),
    skip: (target: InstallTarget) => setState((s) => ({ skipped: added(s.skipped, target) })),
    unskip: (target: InstallTarget) => setState((s) => ({ skipped: removed(s.skipped, target) })),
    reset: () => setState(initial()),
  };
}

export const installRequestStore = createInstallRequestStore();

export function useInstallRequests<T>(select: (state: InstallRequestState) => T): T {
  return useStore(installRequestStore, select);
}
