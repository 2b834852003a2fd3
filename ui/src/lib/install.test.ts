import { describe, expect, it } from 'vitest';
import { isCancelledDownload } from './install';

describe('a download stopped by cancel_install', () => {
  it.each([
    [{ code: 'other', message: 'download cancelled', params: {} }, true],
    // Anything else is a failure to show, even with one of the two fields alike.
    [{ code: 'other', message: 'connection reset', params: {} }, false],
    [{ code: 'network', message: 'download cancelled', params: {} }, false],
    [{ code: 'other', message: 'Download cancelled.', params: {} }, false],
  ])('%j → %s', (error, cancelled) => {
    expect(isCancelledDownload(error)).toBe(cancelled);
  });
});
