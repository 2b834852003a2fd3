import { describe, expect, it } from 'vitest';
import type { AppConfig } from '../../lib/types';
import { NOT_CONFIGURED, failedCheck, verifyResult as fullResult } from '../verify/results.fixture';
import { doneStatus, launchOptions, overallOutcome, toolSummaries, type NextStep } from './summary';

/** As the wizard store keeps it. */
const verifyResult = (patch: Parameters<typeof fullResult>[0] = {}) => ({ ...fullResult(patch) });

const config = { tools: [{ id: 'codex', binary: ' codex-x ' }, { id: 'claude-code', binary: '' }] } as unknown as AppConfig;

describe('done page summary', () => {
  it('sums up each chosen tool with its command', () => {
    const summaries = toolSummaries(['codex', 'claude-code'], { codex: verifyResult() }, config);
    expect(summaries.map(({ tool, outcome, version, command }) => ({ tool, outcome, version, command }))).toEqual([
      { tool: 'codex', outcome: 'ok', version: '0.58.0', command: 'codex-x' },
      { tool: 'claude-code', outcome: 'not_verified', version: null, command: 'claude' },
    ]);
    expect(summaries[0].facts.map((f) => [f.kind, f.state])).toEqual([
      ['starts', 'pass'],
      ['configured', 'pass'],
      ['gateway', 'pass'],
    ]);
    expect(summaries[1].facts).toEqual([{ kind: 'not_verified', state: 'skipped' }]);
    expect(doneStatus(summaries)).toBe('fail');
    expect(doneStatus(summaries.slice(0, 1))).toBe('ok');
    expect(doneStatus([])).toBe('fail');
    expect(toolSummaries(['codex'], { codex: verifyResult({ ok: false }) }, null)[0]).toMatchObject({ outcome: 'failed', command: 'codex' });
  });

  // Each failing verification leads to the one step that can mend it first.
  const missing = { ok: false, version: null, path: null, outputTail: null, errorClass: 'command_not_found' };
  const crashing = { ...missing, errorClass: 'command_failed', outputTail: 'SyntaxError' };
  it.each<[string, Parameters<typeof verifyResult>[0] | undefined, NextStep, string[]]>([
    ['works', {}, 'start', ['starts:pass', 'configured:pass', 'gateway:pass']],
    ['never verified', undefined, 'verify', ['not_verified:skipped']],
    ['not installed', { ok: false, cli: missing, config: NOT_CONFIGURED, gateway: null }, 'install', ['starts:fail', 'configured:fail', 'gateway:skipped']],
    ['installed but crashing', { ok: false, cli: crashing }, 'diagnose', ['starts:fail', 'configured:pass', 'gateway:pass']],
    ['no gateway of its own', { ok: false, config: NOT_CONFIGURED, gateway: null }, 'configure', ['starts:pass', 'configured:fail', 'gateway:skipped']],
    ['key rejected', { ok: false, gateway: failedCheck('auth', 401) }, 'diagnose', ['starts:pass', 'configured:pass', 'gateway:fail']],
    ['gateway never asked', { ok: false, gateway: null }, 'test_gateway', ['starts:pass', 'configured:pass', 'gateway:skipped']],
  ])('%s → next step %s', (_name, result, next, facts) => {
    const [summary] = toolSummaries(['codex'], result === undefined ? {} : { codex: verifyResult(result) }, config);
    expect(summary.next).toBe(next);
    expect(summary.facts.map((f) => `${f.kind}:${f.state}`)).toEqual(facts);
  });

  it('offers ways to start only the tools that work, Codex first', () => {
    const both = (codexOk: boolean, claudeOk: boolean) =>
      toolSummaries(['claude-code', 'codex'], { codex: verifyResult({ ok: codexOk }), 'claude-code': verifyResult({ tool: 'claude-code', ok: claudeOk }) }, config);
    expect(launchOptions(both(true, true))).toEqual(['codex-client', 'codex-cli', 'claude-code']);
    expect(launchOptions(both(false, true))).toEqual(['claude-code']);
    expect(launchOptions(both(false, false))).toEqual([]);
    expect([both(true, true), both(true, false), both(false, false), []].map(overallOutcome)).toEqual(['complete', 'partial', 'none', 'none']);
  });
});
