import { errorName } from '../components/ErrorBoundary';

/**
 * How the window's React root reports errors. React's own reports print the error with its
 * message, which may quote a key; these print the error's name only.
 */
export const ROOT_ERROR_OPTIONS = {
  // The boundary that caught the error has logged which part failed.
  onCaughtError: () => {},
  onUncaughtError: (error: unknown) => console.error(`the window failed: ${errorName(error)}`),
  onRecoverableError: (error: unknown) => console.warn(`rendering recovered from: ${errorName(error)}`),
};
