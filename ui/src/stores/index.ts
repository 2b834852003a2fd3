import { installRequestStore } from './installRequests';
import { wizardStore } from './wizard';

export * from './appInfo';
export * from './installRequests';
export * from './wizard';

/** The done page's "Start over": the language, app info and help cache stay. */
export function startOver(): void {
  installRequestStore.reset();
  wizardStore.reset();
}
