import { installRequestStore } from './installRequests';
import { sessionKeyStore } from './sessionKey';
import { wizardStore } from './wizard';

export * from './appInfo';
export * from './installRequests';
export * from './sessionKey';
export * from './wizard';

/** The done page's "Start over": the language, app info and help cache stay; the key goes. */
export function startOver(): void {
  installRequestStore.reset();
  sessionKeyStore.clear();
  wizardStore.reset();
}
