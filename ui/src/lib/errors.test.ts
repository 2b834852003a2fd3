import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { errorText, i18n } from '../i18n';
import { normaliseError } from './errors';

describe('normaliseError', () => {
  class CustomFailure extends Error {
    constructor() {
      super('');
      this.name = 'CustomFailure';
    }
  }
  const circular: Record<string, unknown> = {};
  circular.self = circular;

  it.each<[string, unknown, { code: string; message: string; params: object }]>([
    [
      'an error object passes unchanged',
      { code: 'http', message: 'http 503 from x', params: { status: '503', url: 'x' } },
      { code: 'http', message: 'http 503 from x', params: { status: '503', url: 'x' } },
    ],
    ['an error object without params', { code: 'io', message: 'io error: gone' }, { code: 'io', message: 'io error: gone', params: {} }],
    ['params that are not an object', { code: 'io', message: 'm', params: ['a'] }, { code: 'io', message: 'm', params: {} }],
    ['a refusal text', 'missing argument `id` for run_env_check', { code: 'other', message: 'missing argument `id` for run_env_check', params: {} }],
    ['an exception', new TypeError('Failed to fetch'), { code: 'other', message: 'Failed to fetch', params: {} }],
    ['an exception without a message', new CustomFailure(), { code: 'other', message: 'CustomFailure', params: {} }],
    ['a number', 42, { code: 'other', message: '42', params: {} }],
    ['a boolean', false, { code: 'other', message: 'false', params: {} }],
    ['an object with only a message', { message: 'boom' }, { code: 'other', message: 'boom', params: {} }],
    ['a code that is not text', { code: 7, message: 'boom' }, { code: 'other', message: 'boom', params: {} }],
    ['a message that is not text', { code: 'io', message: 7 }, { code: 'other', message: '{"code":"io","message":7}', params: {} }],
    ['any other object', { status: 500 }, { code: 'other', message: '{"status":500}', params: {} }],
    ['an object that cannot be serialised', circular, { code: 'other', message: '[object Object]', params: {} }],
    ['null', null, { code: 'other', message: '', params: {} }],
    ['undefined', undefined, { code: 'other', message: '', params: {} }],
  ])('%s', (_, failure, expected) => {
    expect(normaliseError(failure)).toEqual(expected);
  });
});

describe('error text of a normalised failure', () => {
  beforeEach(() => i18n.setLanguage('en'));
  afterEach(() => i18n.setLanguage('zh-CN'));

  it.each<[string, unknown, string]>([
    ['a bare text', 'disk on fire', 'Operation failed: disk on fire'],
    ['http with a status', { code: 'http', message: 'http 503 from u', params: { status: '503', url: 'u' } }, 'Server returned HTTP 503.'],
    [
      'a reason naming a key',
      { code: 'unsupported', message: 'm', params: { reason: 'guide:fastui.blocked.not_installed' } },
      'There is no patched copy yet — create one first.',
    ],
    ['a reason without a key', { code: 'unsupported', message: 'm', params: { reason: 'no registry here' } }, 'Not supported on this platform.'],
    ['an unknown code', { code: 'brand_new', message: 'new thing', params: {} }, 'Operation failed: new thing'],
    ['other without message', { code: 'other', message: '', params: {} }, 'Unknown error.'],
  ])('%s', (_, failure, text) => {
    expect(errorText(normaliseError(failure))).toBe(text);
  });
});
