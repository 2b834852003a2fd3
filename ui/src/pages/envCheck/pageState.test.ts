import { describe, expect, it } from 'vitest';
import type { FixAction } from '../../i18n';
import type { CheckResult, CheckStatus, EnvSnapshot } from '../../lib/checks';
import {
  gate,
  initialPageState,
  missingToolSymptoms,
  reducePageState,
  rowStatus,
  summarise,
  type EnvCheckPageState,
  type PageEvent,
} from './pageState';

const boom = { code: 'io', message: 'disk full', params: {} };

function result(id: string, status: CheckStatus, fixes: FixAction[] = []): CheckResult {
  return { id, status, code: `${id}.${status}`, params: {}, details: [], fixes, durationMs: 5 };
}

const snapshot = (checks: CheckResult[]) => ({ checks }) as unknown as EnvSnapshot;

const apply = (events: PageEvent[], from = initialPageState()) => events.reduce(reducePageState, from);

/** A page whose full run has answered with these results. */
const done = (...checks: CheckResult[]) => apply([{ type: 'full_started' }, { type: 'full_answered', snapshot: snapshot(checks) }]);

describe('page state transitions', () => {
  it('a new full run empties results, re-runs, row errors and the error', () => {
    const dirty: EnvCheckPageState = {
      phase: 'error',
      results: { os: result('os', 'pass') },
      rerunning: ['node'],
      rowErrors: { npm: boom },
      error: boom,
    };
    expect(reducePageState(dirty, { type: 'full_started' })).toEqual({ ...initialPageState(), phase: 'running' });
  });

  it('takes progress in any phase and lets the full answer replace every result', () => {
    const state = apply([
      { type: 'progress', result: result('os', 'pass') },
      { type: 'full_started' },
      { type: 'progress', result: result('node', 'fail') },
      { type: 'full_answered', snapshot: snapshot([result('node', 'pass'), result('npm', 'warn')]) },
    ]);
    expect(state.phase).toBe('done');
    expect(Object.keys(state.results)).toEqual(['node', 'npm']);
    expect(state.results.node.status).toBe('pass');
  });

  it('keeps the delivered rows when the full run fails', () => {
    const state = apply([
      { type: 'full_started' },
      { type: 'progress', result: result('os', 'pass') },
      { type: 'full_failed', error: boom },
    ]);
    expect(state).toMatchObject({ phase: 'error', error: boom, results: { os: { status: 'pass' } } });
  });

  it('marks a single re-run once, clears its row error, and ends it by answer or failure', () => {
    let state = apply([
      { type: 'single_failed', id: 'node', error: boom },
      { type: 'single_started', id: 'node' },
      { type: 'single_started', id: 'node' },
      { type: 'single_started', id: 'npm' },
    ]);
    expect(state.rerunning).toEqual(['node', 'npm']);
    expect(state.rowErrors).toEqual({});

    state = apply([{ type: 'single_answered', result: result('node', 'pass') }, { type: 'single_failed', id: 'npm', error: boom }], state);
    expect(state.rerunning).toEqual([]);
    expect(state.results.node.status).toBe('pass');
    expect(state.rowErrors).toEqual({ npm: boom });
  });
});

describe('row status', () => {
  it.each<[string, EnvCheckPageState, string]>([
    ['nothing yet, idle', initialPageState(), 'pending'],
    ['no result while the full run goes', apply([{ type: 'full_started' }]), 'running'],
    ['a result arrived during the run', apply([{ type: 'full_started' }, { type: 'progress', result: result('node', 'warn') }]), 'warn'],
    ['re-running beats the stored result', apply([{ type: 'single_started', id: 'node' }], done(result('node', 'fail'))), 'running'],
    ['full run failed without a result', apply([{ type: 'full_started' }, { type: 'full_failed', error: boom }]), 'pending'],
    ['a failure the install page fixes', done(result('node', 'fail', [{ kind: 'install', tool: 'node' }])), 'todo'],
    ['a failure with other fixes only', done(result('node', 'fail', [{ kind: 'repair_path', dir: '/x' }])), 'fail'],
    ['a warning with an install fix stays a warning', done(result('node', 'warn', [{ kind: 'install', tool: 'node' }])), 'warn'],
  ])('%s → %s', (_, state, expected) => {
    expect(rowStatus(state, 'node')).toBe(expected);
  });
});

describe('summary', () => {
  const install: FixAction = { kind: 'install', tool: 'claude-code' };

  it('counts only relevant rows; a stored result of a hidden check counts nowhere', () => {
    const state = done(result('os', 'pass'), result('node', 'warn'), result('codex', 'fail'), result('env_vars', 'skipped'));
    expect(summarise(state, ['os', 'node', 'claude_code', 'env_vars'])).toEqual({
      total: 4,
      done: 3,
      pass: 1,
      warn: 1,
      todo: 0,
      fail: 0,
      skipped: 1,
      overall: 'warn',
    });
  });

  it.each<[string, CheckResult[], Partial<ReturnType<typeof summarise>>]>([
    ['to-dos only', [result('os', 'pass'), result('claude_code', 'fail', [install])], { todo: 1, fail: 0, overall: 'todo' }],
    ['a to-do beside a warning', [result('os', 'warn'), result('claude_code', 'fail', [install])], { todo: 1, warn: 1, overall: 'todo' }],
    ['a block beside a to-do', [result('os', 'fail'), result('claude_code', 'fail', [install])], { todo: 1, fail: 1, overall: 'fail' }],
  ])('%s', (_, results, expected) => {
    expect(summarise(done(...results), ['os', 'claude_code'])).toMatchObject(expected);
  });
});

describe('gate', () => {
  const relevant = ['os', 'node', 'npm'];
  const install: FixAction = { kind: 'install', tool: 'node' };
  const instructions: FixAction = { kind: 'instructions', code: 'checks:node.instructions.x', params: {} };
  const repair: FixAction = { kind: 'repair_path', dir: '/opt/node/bin' };
  const ids = (gateOf: ReturnType<typeof gate>) => ({ canProceed: gateOf.canProceed, blockers: gateOf.blockers.map((r) => r.id) });

  it.each<[string, EnvCheckPageState, { canProceed: boolean; blockers: string[] }]>([
    ['while the full run goes', apply([{ type: 'full_started' }, { type: 'progress', result: result('os', 'pass') }]), { canProceed: false, blockers: [] }],
    ['after a failed full run', apply([{ type: 'full_started' }, { type: 'full_failed', error: boom }]), { canProceed: false, blockers: [] }],
    ['while a single re-run goes', apply([{ type: 'single_started', id: 'os' }], done(result('os', 'pass'))), { canProceed: false, blockers: [] }],
    ['warnings only', done(result('os', 'pass'), result('node', 'warn')), { canProceed: true, blockers: [] }],
    ['everything skipped', done(result('os', 'skipped'), result('node', 'skipped'), result('npm', 'skipped')), { canProceed: true, blockers: [] }],
    ['a failure of a hidden check', done(result('os', 'pass'), result('codex', 'fail')), { canProceed: true, blockers: [] }],
    ['a failure the install page fixes', done(result('node', 'fail', [install]), result('npm', 'fail', [install])), { canProceed: true, blockers: [] }],
    ['a failure with only instructions', done(result('node', 'fail', [instructions])), { canProceed: true, blockers: ['node'] }],
    ['a failure this page repairs', done(result('node', 'fail', [repair])), { canProceed: true, blockers: ['node'] }],
    ['a failure without any fix beside a to-do', done(result('node', 'fail', [install]), result('npm', 'fail', [{ kind: 'rerun' }])), { canProceed: true, blockers: ['npm'] }],
  ])('%s', (_, state, expected) => {
    expect(ids(gate(state, relevant))).toEqual(expected);
  });
});

describe('symptoms for the diagnosis', () => {
  const tool = (id: string, code: string): CheckResult => ({ ...result(id, 'fail'), code });
  it.each([
    ['a missing tool', [tool('codex', 'tool.missing')], ['codex'], [{ kind: 'command_not_found', tool: 'codex' }]],
    ['Claude Code by its tool id', [tool('claude_code', 'tool.missing')], ['claude_code'], [{ kind: 'command_not_found', tool: 'claude-code' }]],
    // PATH misses it: the snapshot already says where it is.
    ['a tool PATH misses', [tool('codex', 'tool.not_on_path')], ['codex'], []],
    ['a tool that is not shown', [tool('codex', 'tool.missing')], ['node'], []],
    ['Node.js missing', [tool('node', 'node.missing')], ['node'], []],
  ])('%s', (_case, checks, relevant, expected) => {
    expect(missingToolSymptoms(done(...checks), relevant)).toEqual(expected);
  });
});
