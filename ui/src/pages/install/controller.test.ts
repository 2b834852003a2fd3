import { describe, expect, it } from 'vitest';
import { fakeCall } from '../../lib/transport.fixture';
import type { CheckResult, EnvSnapshot } from '../../lib/checks';
import type { InstallTarget } from '../../lib/steps';
import type { EventCallback } from '../../lib/transport';
import { createInstallController, DONE_EVENT, OUTPUT_EVENT } from './controller';
import type { InstallPlan } from '../../lib/install';

const plan = (target: InstallTarget): InstallPlan => ({
  target,
  program: 'npm',
  args: ['install', '-g', 'x', '--registry', 'r'],
  env: {},
  displayCommand: 'npm install -g x --registry r',
  registry: { id: 'official', url: 'r', downloadPage: '' },
  requiresAdmin: false,
  explanationCode: 'npm_global',
  downloadUrl: null,
  installerPath: null,
  installerSha256: null,
});

const pass: CheckResult = { id: 'codex', status: 'pass', code: 'tool.ok', params: {}, details: [], fixes: [], durationMs: 1 };

function setup(
  answers: Record<string, (args: Record<string, unknown>) => unknown>,
  machine: { snapshot?: EnvSnapshot; requested?: InstallTarget[] } = {},
) {
  const listeners = new Map<string, EventCallback<unknown>>();
  const calls: string[] = [];
  const locks: boolean[] = [];
  const tracked: (string | null | undefined)[] = [];
  let requested: InstallTarget[] = machine.requested ?? ['codex'];
  let snapshot = machine.snapshot ?? ({ checks: [] } as unknown as EnvSnapshot);
  const pending: (() => void)[] = [];
  const controller = createInstallController({
    invoke: fakeCall(async (name, args = {}) => {
      calls.push(name);
      const answer = answers[name];
      if (!answer) throw { code: 'other', message: `no ${name}`, params: {} };
      return answer(args as Record<string, unknown>);
    }),
    listen: async (event, callback) => {
      listeners.set(event, callback);
      return () => listeners.delete(event);
    },
    getSnapshot: () => snapshot,
    setSnapshot: (next) => {
      if (next) snapshot = next;
    },
    selectedTools: () => ['codex'],
    requested: () => requested,
    skipped: () => [],
    unrequest: (target) => (requested = requested.filter((t) => t !== target)),
    skip: () => {},
    unskip: () => {},
    setNavigationLocked: (locked) => locks.push(locked),
    npmRegistries: () => [],
    track: async (event) => void tracked.push(event.status),
    later: (run) => pending.push(run),
  });
  const emit = (event: string, payload: unknown) => listeners.get(event)?.(payload);
  const flush = () => pending.splice(0).forEach((run) => run());
  return { controller, calls, locks, tracked, emit, flush, requested: () => requested };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('install controller', () => {
  it('plans on entry, runs, streams output, and re-checks after success', async () => {
    const page = setup({
      plan_install: (args) => plan(args.target as InstallTarget),
      start_install: () => ({ jobId: 'j1' }),
      run_env_check: () => pass,
    });
    await page.controller.enter();
    await settle();
    const item = () => page.controller.itemOf('codex')!;
    expect(item().step.name).toBe('confirm');

    await page.controller.run('codex', plan('codex'));
    expect(item().step).toMatchObject({ name: 'running', jobId: 'j1' });
    expect(page.locks.at(-1)).toBe(true);

    for (let i = 0; i < 30_000; i++) page.emit(OUTPUT_EVENT, { jobId: 'j1', stream: 'stdout', line: `line ${i}` });
    const revision = page.controller.store.getState().logRevision;
    page.flush();
    expect(page.controller.store.getState().logRevision).toBe(revision + 1); // one update for the whole batch
    expect(page.controller.logs('j1')).toHaveLength(30_000);

    page.emit(DONE_EVENT, { jobId: 'j1', success: true, exitCode: 0, durationMs: 5, cancelled: false, timedOut: false });
    await settle();
    expect(item().step).toEqual({ name: 'done', jobId: 'j1' });
    expect(item().recheck.status).toBe('done');
    expect(page.calls).toContain('run_env_check');
    expect(page.tracked).toEqual(['pass']);
    expect(page.requested()).toEqual([]);
    expect(page.locks.at(-1)).toBe(false);
  });

  it('parks a completion that overtakes the start answer', async () => {
    let emitDone: () => void = () => {};
    const page = setup({
      plan_install: (args) => plan(args.target as InstallTarget),
      start_install: () => {
        emitDone();
        return { jobId: 'j2' };
      },
      run_env_check: () => pass,
    });
    emitDone = () =>
      page.emit(DONE_EVENT, { jobId: 'j2', success: false, exitCode: null, durationMs: 5, cancelled: true, timedOut: false });
    await page.controller.enter();
    await settle();
    await page.controller.run('codex', plan('codex'));
    expect(page.controller.itemOf('codex')!.step).toMatchObject({ name: 'failed', stage: 'run', jobId: 'j2' });
    expect(page.tracked).toEqual(['fail']);
    expect(page.calls).not.toContain('run_env_check');
  });

  it('leaves npm cards unplanned while npm is missing, and plans them once Node.js and then npm pass', async () => {
    const result = (id: string, status: CheckResult['status'], code: string): CheckResult => ({
      id, status, code, params: {}, details: [], fixes: [], durationMs: 1,
    });
    const machine = {
      snapshot: { checks: [result('node', 'fail', 'node.missing'), result('npm', 'fail', 'npm.missing')] } as unknown as EnvSnapshot,
      requested: ['node', 'codex'] as InstallTarget[],
    };
    const page = setup(
      {
        plan_install: (args) => plan(args.target as InstallTarget),
        run_env_check: (args) => (args.id === 'node' ? result('node', 'pass', 'node.ok') : result('npm', 'pass', 'npm.ok')),
      },
      machine,
    );
    await page.controller.enter();
    await settle();
    expect(page.controller.itemOf('codex')!.step.name).toBe('idle');
    expect(page.calls.filter((name) => name === 'plan_install')).toHaveLength(1); // Node.js only

    await page.controller.recheck('node');
    await settle();
    expect(page.calls.filter((name) => name === 'run_env_check')).toEqual(['run_env_check', 'run_env_check']);
    expect(page.controller.itemOf('codex')!.step.name).toBe('confirm');
  });

  it('ignores a failed cancel call; the completion decides', async () => {
    const page = setup({ plan_install: (args) => plan(args.target as InstallTarget), start_install: () => ({ jobId: 'j3' }) });
    await page.controller.enter();
    await settle();
    await page.controller.run('codex', plan('codex'));
    await page.controller.cancel('codex', 'j3');
    expect(page.controller.itemOf('codex')!.step).toMatchObject({ name: 'running', cancelling: true });
  });
});
