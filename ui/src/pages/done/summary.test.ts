import { describe, expect, it } from 'vitest';
import type { AppConfig } from '../../lib/types';
import { doneStatus, launchOptions, toolSummaries } from './summary';

const config = { tools: [{ id: 'codex', binary: ' codex-x ' }, { id: 'claude-code', binary: '' }] } as unknown as AppConfig;

describe('done page summary', () => {
  it('sums up each chosen tool with its command', () => {
    const summaries = toolSummaries(['codex', 'claude-code'], { codex: { ok: true, cli: { version: '0.58.0' } } }, config);
    expect(summaries).toEqual([
      { tool: 'codex', outcome: 'ok', version: '0.58.0', command: 'codex-x' },
      { tool: 'claude-code', outcome: 'not_verified', version: null, command: 'claude' },
    ]);
    expect(doneStatus(summaries)).toBe('fail');
    expect(doneStatus(summaries.slice(0, 1))).toBe('ok');
    expect(doneStatus([])).toBe('fail');
    expect(toolSummaries(['codex'], { codex: { ok: false, cli: {} } }, null)[0]).toMatchObject({ outcome: 'failed', command: 'codex' });
  });

  it('offers Codex first whatever the order of the choice', () => {
    expect(launchOptions(['claude-code', 'codex'])).toEqual(['codex-client', 'codex-cli', 'claude-code']);
    expect(launchOptions(['claude-code'])).toEqual(['claude-code']);
  });
});
