import { describe, expect, it } from 'vitest';
import { formatBytes, formatDuration, formatPercent } from './format';
import { maskSecret } from './mask';

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [-5, '0 B'],
    [Number.NaN, '0 B'],
    [Number.POSITIVE_INFINITY, '0 B'],
    [512.4, '512 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [1048575, '1 MB'], // 1023.999 KB carries into the next unit
    [5 * 1024 ** 2 + 300 * 1024, '5.3 MB'],
    [2 * 1024 ** 3, '2 GB'],
    [3.25 * 1024 ** 4, '3.3 TB'],
    [2048 * 1024 ** 4, '2048 TB'], // no unit above TB
  ])('%s bytes → %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('formatDuration', () => {
  it.each([
    [-1, '0 ms'],
    [Number.NaN, '0 ms'],
    [0, '0 ms'],
    [999.4, '999 ms'],
    [1000, '1 s'],
    [1540, '1.5 s'],
    [59999, '60 s'],
    [60000, '1 min 00 s'],
    [61000, '1 min 01 s'],
    [119600, '2 min 00 s'], // rounded before splitting: never "1 min 60 s"
    [3599999, '1 h 00 min'],
    [3600000, '1 h 00 min'],
    [3600000 + 5 * 60000 + 59000, '1 h 05 min'],
    [26 * 3600000, '26 h 00 min'],
  ])('%s ms → %s', (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe('formatPercent', () => {
  it.each([
    [0, '0%'],
    [0.424, '42%'],
    [0.995, '100%'],
    [1.7, '100%'],
    [-0.2, '0%'],
    [Number.NaN, '0%'],
  ])('%s → %s', (fraction, text) => {
    expect(formatPercent(fraction)).toBe(text);
  });
});

describe('maskSecret', () => {
  it.each([
    ['', ''],
    ['   ', ''],
    ['abc', '***'],
    ['12345678', '********'],
    ['123456789', '123****6789'],
    ['  sk-abcdefghijklmnop  ', 'sk-****mnop'],
    // Counted in characters: an emoji is one character, not two UTF-16 units.
    ['😀😀😀😀😀😀😀😀', '********'],
    ['密钥😀abcdefgh', '密钥😀****efgh'],
  ])('%j → %j', (secret, shown) => {
    expect(maskSecret(secret)).toBe(shown);
  });

  it('never shows more than seven characters of a long key', () => {
    const key = 'sk-' + 'x'.repeat(60) + 'tail';
    const shown = maskSecret(key);
    expect(shown).toBe('sk-****tail');
    expect(shown).not.toContain('xxx');
  });
});
