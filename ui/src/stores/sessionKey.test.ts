import { describe, expect, it } from 'vitest';
import { sessionKeyStore, startOver } from './index';

describe('the session key', () => {
  it('is gone after “Start over”', () => {
    sessionKeyStore.set('sk-canary-0123456789');
    startOver();
    expect(sessionKeyStore.getState().apiKey).toBe('');
  });
});
