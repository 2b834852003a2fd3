import { describe, expect, it, vi } from 'vitest';
import type { CheckResult, CheckStatus, EnvSnapshot } from '../../lib/checks';
import type { EventCallback } from '../../lib/transport';
import { createEnvCheckController, PROGRESS_EVENT, type EnvCheckDeps } from './controller';

function result(id: string, status: CheckStatus): CheckResult {
  return { id, status, code: `${id}.${status}`, params: {}, details: [], fixes: [], durationMs: 5 };
}

function snapshotOf(checks: CheckResult[], generatedAt = 'first'): EnvSnapshot {
  return { os: { platform: 'macos', version: '14', arch: 'x', shell: '' }, tools: [], envVars: [], checks, overall: 'pass', generatedAt };
}

interface Pending {
  readonly name: string;
  readonly args: unknown;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/** A backend whose every call waits until the test answers it, and a store for the snapshot. */
function harness(overrides: Partial<EnvCheckDeps> = {}) {
  const calls: Pending[] = [];
  let progress: EventCallback<unknown> | null = null;
  let confirmListen!: () => void;
  let refuseListen!: () => void;
  const unlisten = vi.fn();
  let snapshot: EnvSnapshot | null = null;
  let clock = 1000;
  const track = vi.fn(async () => {});

  const deps: EnvCheckDeps = {
    invoke: (name, args) => new Promise((resolve, reject) => calls.push({ name, args, resolve, reject })),
    listen: (event, callback) => {
      expect(event).toBe(PROGRESS_EVENT);
      progress = callback;
      return new Promise((resolve, reject) => {
        confirmListen = () => resolve(unlisten);
        refuseListen = () => reject(new Error('no events'));
      });
    },
    getSnapshot: () => snapshot,
    setSnapshot: (next) => (snapshot = next),
    relevantIds: () => ['os', 'node'],
    track,
    now: () => clock,
    ...overrides,
  };
  const controller = createEnvCheckController(deps);
  const page = () => controller.store.getState().page;
  const names = () => calls.map((c) => c.name);
  const last = (name: string) => calls.filter((c) => c.name === name).at(-1)!;
  const settle = () => new Promise((r) => setTimeout(r, 0));

  /** Enters the page, confirms the subscription and lets the first full run start. */
  async function entered() {
    controller.enter();
    confirmListen();
    await settle();
  }

  return {
    controller,
    page,
    names,
    last,
    settle,
    entered,
    unlisten,
    track,
    emit: (payload: unknown) => progress?.(payload),
    confirmListen: () => confirmListen(),
    refuseListen: () => refuseListen(),
    snapshot: () => snapshot,
    setSnapshot: (next: EnvSnapshot | null) => (snapshot = next),
    advance: (ms: number) => (clock += ms),
  };
}

describe('entering the page', () => {
  it('asks for the run only after the page has been drawn', async () => {
    let drawn!: () => void;
    const h = harness({ afterPaint: () => new Promise<void>((resolve) => (drawn = resolve)) });
    h.controller.enter();
    h.confirmListen();
    await h.settle();
    expect(h.names()).toEqual([]);
    expect(h.page().phase).toBe('running');
    drawn();
    await h.settle();
    expect(h.names()).toEqual(['run_env_checks']);
  });

  it.each([
    ['confirmed', (h: ReturnType<typeof harness>) => h.confirmListen()],
    ['refused', (h: ReturnType<typeof harness>) => h.refuseListen()],
  ])('runs every check only once the subscription is %s', async (_, settleListen) => {
    const h = harness();
    // Running from the first frame, before the visit is entered and nothing has been asked yet.
    expect(h.page().phase).toBe('running');
    h.controller.enter();
    expect(h.page().phase).toBe('running');
    await h.settle();
    expect(h.names()).toEqual([]);
    expect(h.page().phase).toBe('running');
    settleListen(h);
    await h.settle();
    expect(h.names()).toEqual(['run_env_checks']);
    expect(h.page().phase).toBe('running');
  });

  it('fills rows from progress events and ignores payloads that are not results', async () => {
    const h = harness();
    await h.entered();
    h.emit(result('node', 'fail'));
    h.emit({ hello: 'world' });
    h.emit(null);
    expect(Object.keys(h.page().results)).toEqual(['node']);
  });

  it('left before the subscription stood: ends it as soon as it stands, and never runs', async () => {
    const h = harness();
    h.controller.enter();
    h.controller.leave();
    h.confirmListen();
    await h.settle();
    expect(h.unlisten).toHaveBeenCalledTimes(1);
    expect(h.names()).toEqual([]);
  });
});

describe('full runs', () => {
  it('applies only the answer of the latest run, whatever order the answers come in', async () => {
    const h = harness();
    await h.entered();
    const first = h.last('run_env_checks');
    void h.controller.fullRun();
    const second = h.last('run_env_checks');

    second.resolve(snapshotOf([result('os', 'pass')], 'second'));
    await h.settle();
    first.resolve(snapshotOf([result('os', 'fail')], 'first'));
    await h.settle();

    expect(h.snapshot()?.generatedAt).toBe('second');
    expect(h.page()).toMatchObject({ phase: 'done', results: { os: { status: 'pass' } } });
    expect(h.track).toHaveBeenCalledTimes(1);
  });

  it('drops an outdated failure too', async () => {
    const h = harness();
    await h.entered();
    const first = h.last('run_env_checks');
    void h.controller.fullRun();
    first.reject({ code: 'other', message: 'late', params: {} });
    await h.settle();
    expect(h.page()).toMatchObject({ phase: 'running', error: null });
  });

  it('shows a failed run as the page error', async () => {
    const h = harness();
    await h.entered();
    h.last('run_env_checks').reject('unknown command `run_env_checks`');
    await h.settle();
    expect(h.page()).toMatchObject({ phase: 'error', error: { code: 'other', message: 'unknown command `run_env_checks`' } });
  });

  it('after leaving, takes no answer and no event, and ends the subscription', async () => {
    const h = harness();
    await h.entered();
    h.controller.leave();
    expect(h.unlisten).toHaveBeenCalledTimes(1);
    h.last('run_env_checks').resolve(snapshotOf([result('os', 'pass')]));
    h.emit(result('node', 'pass'));
    await h.settle();
    expect(h.snapshot()).toBeNull();
    expect(h.page().results).toEqual({});
  });

  it('coming back starts afresh with a new run; the old run’s answer is ignored', async () => {
    const h = harness();
    await h.entered();
    const old = h.last('run_env_checks');
    h.controller.leave();
    await h.entered();
    expect(h.names()).toEqual(['run_env_checks', 'run_env_checks']);
    old.resolve(snapshotOf([result('os', 'fail')], 'old'));
    await h.settle();
    expect(h.snapshot()).toBeNull();
    expect(h.page().phase).toBe('running');
  });

  it('reports the worst status of the shown rows and the elapsed time; a telemetry failure is ignored', async () => {
    const track = vi.fn(async () => Promise.reject(new Error('offline')));
    const h = harness({ track });
    await h.entered();
    h.advance(1234.6);
    h.last('run_env_checks').resolve(snapshotOf([result('os', 'pass'), result('node', 'warn'), result('codex', 'fail')]));
    await h.settle();
    expect(track).toHaveBeenCalledWith({ name: 'step_result', step: 'env_check', status: 'warn', durationMs: 1235 });
    expect(h.page().phase).toBe('done');
  });
});

describe('single re-runs', () => {
  it('merge into the stored snapshot and keep the rest of it', async () => {
    const h = harness();
    await h.entered();
    h.last('run_env_checks').resolve(snapshotOf([result('os', 'pass'), result('node', 'fail')]));
    await h.settle();

    void h.controller.rerun('node');
    expect(h.last('run_env_check').args).toEqual({ id: 'node' });
    expect(h.page().rerunning).toEqual(['node']);
    h.last('run_env_check').resolve(result('node', 'pass'));
    await h.settle();

    expect(h.page()).toMatchObject({ rerunning: [], results: { node: { status: 'pass' } } });
    expect(h.snapshot()!.checks.map((c) => c.status)).toEqual(['pass', 'pass']);
    expect(h.snapshot()!.overall).toBe('pass');
  });

  it('are applied even when they answer late, and store nothing without a snapshot', async () => {
    const h = harness();
    await h.entered();
    void h.controller.rerun('npm');
    void h.controller.fullRun();
    h.last('run_env_check').resolve(result('npm', 'warn'));
    await h.settle();
    expect(h.page().results.npm.status).toBe('warn');
    expect(h.snapshot()).toBeNull();
  });

  it('leave the previous result in place and record the row error on failure', async () => {
    const h = harness();
    await h.entered();
    h.last('run_env_checks').resolve(snapshotOf([result('node', 'fail')]));
    await h.settle();
    void h.controller.rerun('node');
    h.last('run_env_check').reject({ code: 'internal', message: 'boom', params: {} });
    await h.settle();
    expect(h.page()).toMatchObject({
      rerunning: [],
      results: { node: { status: 'fail' } },
      rowErrors: { node: { code: 'internal', message: 'boom' } },
    });
  });
});

describe('diagnosis', () => {
  it('sends the stored snapshot without symptoms, and a new full run clears the answer', async () => {
    const h = harness();
    await h.entered();
    const snapshot = snapshotOf([result('node', 'fail')]);
    h.last('run_env_checks').resolve(snapshot);
    await h.settle();

    void h.controller.diagnose();
    expect(h.last('diagnose').args).toEqual({ request: { symptoms: [], snapshot } });
    h.last('diagnose').resolve([{ ruleId: 'E' }]);
    await h.settle();
    expect(h.controller.store.getState().diagnosis.data).toEqual([{ ruleId: 'E' }]);

    void h.controller.fullRun();
    expect(h.controller.store.getState().diagnosis).toEqual({ data: null, error: null, loading: false });
  });
});
