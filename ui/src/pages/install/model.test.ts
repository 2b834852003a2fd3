import { describe, expect, it } from 'vitest';
import type { CheckResult, EnvSnapshot } from '../../lib/checks';
import type { InstallPlan, JobDone } from '../../lib/install';
import { badge, chooseTargets, mirrorToExclude, newItem, outcomeTitle, reduceItem, waitsForNode, type Item } from './model';

const check = (id: string, status: CheckResult['status'], code: string, fixes: CheckResult['fixes'] = []): CheckResult => ({
  id,
  status,
  code,
  params: {},
  details: [],
  fixes,
  durationMs: 1,
});

const snapshotOf = (...checks: CheckResult[]): EnvSnapshot =>
  ({ os: {}, tools: [], envVars: [], checks, overall: 'fail', generatedAt: '' }) as unknown as EnvSnapshot;

const plan: InstallPlan = {
  target: 'codex',
  program: 'npm',
  args: ['install', '-g', '@openai/codex', '--registry', 'https://registry.npmjs.org/'],
  env: {},
  displayCommand: 'npm install -g @openai/codex --registry https://registry.npmjs.org/',
  registry: { id: 'official', url: 'https://registry.npmjs.org/', downloadPage: '' },
  requiresAdmin: false,
  explanationCode: 'npm_global',
  downloadUrl: null,
  installerPath: null,
  installerSha256: null,
};

const done = (fields: Partial<JobDone>): JobDone => ({
  jobId: 'j1',
  success: true,
  exitCode: 0,
  durationMs: 1000,
  cancelled: false,
  timedOut: false,
  ...fields,
});

describe('install targets', () => {
  const snapshot = snapshotOf(check('node', 'fail', 'node.too_old'), check('codex', 'fail', 'tool.missing'));

  it('keeps npm targets to the selected tools', () => {
    expect(chooseTargets(snapshot, [], ['claude-code'])).toEqual(['node']);
    expect(chooseTargets(snapshot, [], ['codex', 'claude-code'])).toEqual(['node', 'codex']);
  });

  it('shows requested targets even when the snapshot no longer implies them, in display order', () => {
    expect(chooseTargets(snapshotOf(), ['codex-app', 'codex'], [])).toEqual(['codex', 'codex-app']);
    expect(chooseTargets(null, [], ['codex'])).toEqual([]);
  });

  it('takes install fixes of checks that did not pass', () => {
    const withFix = snapshotOf(check('os', 'warn', 'x', [{ kind: 'install', tool: 'cc-switch' }]), check('npm', 'fail', 'npm.missing'));
    expect(chooseTargets(withFix, [], [])).toEqual(['node', 'cc-switch']);
  });
});

describe('item transitions', () => {
  const confirm = reduceItem(newItem('codex', false), { type: 'plan_ok', plan });
  const running = reduceItem(reduceItem(confirm, { type: 'run_start' }), { type: 'run_ok', jobId: 'j1', done: null });

  it('runs, cancels and finishes', () => {
    expect(running.step).toMatchObject({ name: 'running', jobId: 'j1', cancelling: false });
    const cancelling = reduceItem(running, { type: 'cancel_requested' });
    expect(badge(cancelling)).toEqual({ status: 'running', label: 'cancelling' });
    const cancelled = reduceItem(cancelling, { type: 'job_done', done: done({ success: false, cancelled: true, exitCode: null }) });
    expect(cancelled.step).toMatchObject({ name: 'failed', stage: 'run', plan, jobId: 'j1' });
    expect(reduceItem(running, { type: 'job_done', done: done({}) }).step).toEqual({ name: 'done', jobId: 'j1' });
    // Another job's completion does not touch this item.
    expect(reduceItem(running, { type: 'job_done', done: done({ jobId: 'other' }) })).toBe(running);
  });

  it('finishes at once when the completion came before the start answer', () => {
    const starting = reduceItem(confirm, { type: 'run_start' });
    expect(reduceItem(starting, { type: 'run_ok', jobId: 'j1', done: done({}) }).step).toEqual({ name: 'done', jobId: 'j1' });
  });

  it('completes on a passing re-check unless skipped or done', () => {
    const pass = check('codex', 'pass', 'tool.ok');
    expect(reduceItem(confirm, { type: 'recheck_ok', result: pass }).step).toEqual({ name: 'done', jobId: null });
    const skipped = reduceItem(confirm, { type: 'skip' });
    expect(reduceItem(skipped, { type: 'recheck_ok', result: pass }).step).toEqual({ name: 'skipped' });
    const unskipped: Item = reduceItem(skipped, { type: 'unskip' });
    expect(unskipped.step).toEqual({ name: 'idle' });
  });
});

describe('outcome titles and the mirror switch', () => {
  it('rounds the minutes of a time-out, at least one', () => {
    expect(outcomeTitle('npm', done({ timedOut: true, durationMs: 590_000, exitCode: null }))).toEqual({
      key: 'install:npm.timedOut',
      values: { minutes: '10' },
    });
    expect(outcomeTitle('npm', done({ timedOut: true, durationMs: 20_000 })).values).toEqual({ minutes: '1' });
    expect(outcomeTitle('npm', done({ cancelled: true })).key).toBe('install:npm.cancelled');
    expect(outcomeTitle('installer', null).key).toBe('install:installer.startFailed');
    expect(outcomeTitle('npm', done({ success: false, exitCode: 1 }))).toEqual({ key: 'install:npm.failedHint', values: { code: '1' } });
  });

  const official = { id: 'official', url: 'https://registry.npmjs.org/', downloadPage: '' };
  const npmmirror = { id: 'npmmirror', url: 'https://registry.npmmirror.com/', downloadPage: '' };
  const failedWith = (ending: Partial<JobDone>) =>
    reduceItem(reduceItem(reduceItem(newItem('codex', false), { type: 'plan_ok', plan }), { type: 'run_start' }), {
      type: 'run_ok',
      jobId: 'j1',
      done: done({ success: false, ...ending }),
    }).step;

  it('switches mirror only when another one is configured', () => {
    expect(mirrorToExclude(failedWith({ exitCode: 1 }), [official, npmmirror])).toBe('official');
    expect(mirrorToExclude(failedWith({ exitCode: 1 }), [official])).toBeNull();
  });

  it.each<[string, Partial<JobDone>, string | null]>([
    ['npm failed with an exit code', { exitCode: 1 }, 'official'],
    ['npm took too long', { exitCode: null, timedOut: true }, 'official'],
    ['the user cancelled', { exitCode: null, cancelled: true }, null],
    ['the command never ran to an exit code', { exitCode: null }, null],
  ])('offers another mirror only where the mirror can be the cause: %s', (_, ending, expected) => {
    expect(mirrorToExclude(failedWith(ending), [official, npmmirror])).toBe(expected);
  });
});

describe('waiting for Node.js', () => {
  it.each<[string, EnvSnapshot | null, string, boolean]>([
    ['an npm target while npm is missing', snapshotOf(check('npm', 'fail', 'npm.missing')), 'codex', true],
    ['an npm target while npm is broken', snapshotOf(check('npm', 'fail', 'npm.broken')), 'claude-code', true],
    ['an npm target once npm passed', snapshotOf(check('npm', 'pass', 'npm.ok')), 'codex', false],
    ['an npm target without a snapshot', null, 'codex', false],
    ['Node.js itself', snapshotOf(check('npm', 'fail', 'npm.missing')), 'node', false],
    ['an installer target', snapshotOf(check('npm', 'fail', 'npm.missing')), 'cc-switch', false],
  ])('%s', (_, snapshot, target, expected) => {
    expect(waitsForNode(target as Item['target'], snapshot)).toBe(expected);
  });
});
