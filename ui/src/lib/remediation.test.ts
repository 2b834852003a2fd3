import { describe, expect, it } from 'vitest';
import { failedEntry, removedEntry } from './remediation';

describe('clean-up result entries', () => {
  it.each([
    ['OPENAI_BASE_URL ← ~/.zshrc:2', { label: 'OPENAI_BASE_URL ← ~/.zshrc:2', alreadyRemoved: false }],
    ['OPENAI_BASE_URL ← ~/.zshrc:2 (already removed)', { label: 'OPENAI_BASE_URL ← ~/.zshrc:2', alreadyRemoved: true }],
  ])('removed %s', (entry, expected) => {
    expect(removedEntry(entry)).toEqual(expected);
  });

  it.each([
    [
      'OPENAI_API_KEY ← process: set only in this process; restart the launcher instead',
      { label: 'OPENAI_API_KEY ← process', reasonKey: 'remediate.env.action.none' },
    ],
    [
      'OPENAI_BASE_URL ← ~/.zshrc:12: value changed since the preview',
      { label: 'OPENAI_BASE_URL ← ~/.zshrc:12', reasonKey: 'remediate.env.result.valueChanged' },
    ],
    [
      'OPENAI_BASE_URL ← ~/.zshrc:12: ~/.zshrc:12: line not found',
      { label: 'OPENAI_BASE_URL ← ~/.zshrc:12', reasonKey: null, detail: '~/.zshrc:12: line not found' },
    ],
    ['no reason at all', { label: 'no reason at all', reasonKey: null, detail: '' }],
  ])('failed %s', (entry, expected) => {
    expect(failedEntry(entry)).toMatchObject(expected);
  });
});
