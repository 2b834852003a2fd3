// What the install page does with the backend: plans, runs, cancels and re-checks per item,
// and routes job events by job id. The page creates one per visit.
import type { Call } from '../../lib/commands';
import { mergeCheckResult, type EnvSnapshot } from '../../lib/checks';
import { normaliseError } from '../../lib/errors';
import type { InstallTarget, ToolId } from '../../lib/steps';
import { createStore } from '../../lib/store';
import type { TelemetryEvent } from '../../lib/telemetry';
import type { EventCallback, Unlisten } from '../../lib/transport';
import type { LogLine, MirrorEntry } from '../../lib/types';
import {
  chooseTargets,
  isLocking,
  newItem,
  RECHECK_ID,
  reduceItem,
  targetKind,
  type InstallPlan,
  type Item,
  type ItemEvent,
  type JobDone,
} from './model';

export const OUTPUT_EVENT = 'install://output';
export const DONE_EVENT = 'install://done';

export interface InstallDeps {
  readonly invoke: Call;
  readonly listen: (event: string, callback: EventCallback<unknown>) => Promise<Unlisten>;
  readonly getSnapshot: () => EnvSnapshot | null;
  readonly setSnapshot: (snapshot: EnvSnapshot | null) => void;
  readonly selectedTools: () => readonly ToolId[];
  readonly requested: () => readonly InstallTarget[];
  readonly skipped: () => readonly InstallTarget[];
  readonly unrequest: (target: InstallTarget) => void;
  readonly skip: (target: InstallTarget) => void;
  readonly unskip: (target: InstallTarget) => void;
  readonly setNavigationLocked: (locked: boolean) => void;
  readonly npmRegistries: () => readonly MirrorEntry[];
  readonly track: (event: Pick<TelemetryEvent, 'name'> & Partial<TelemetryEvent>) => Promise<void>;
  /** Runs a function soon, once for many calls: log lines are shown in batches. */
  readonly later: (run: () => void) => void;
}

export interface InstallView {
  readonly items: readonly Item[];
  /** Grows whenever job lines arrive; the lines themselves live outside the store. */
  readonly logRevision: number;
}

export function defaultLater(run: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => run());
  else setTimeout(run, 16);
}

function isJobDone(value: unknown): value is JobDone {
  const v = value as Record<string, unknown> | null;
  return typeof v === 'object' && v !== null && typeof v.jobId === 'string' && typeof v.success === 'boolean';
}

function isOutput(value: unknown): value is LogLine & { jobId: string } {
  const v = value as Record<string, unknown> | null;
  return typeof v === 'object' && v !== null && typeof v.jobId === 'string' && typeof v.line === 'string';
}

export function createInstallController(deps: InstallDeps) {
  const store = createStore<InstallView>({ items: [], logRevision: 0 });
  // Appended in place: a job may print tens of thousands of lines.
  const logs = new Map<string, LogLine[]>();
  const completions = new Map<string, JobDone>();
  const jobTargets = new Map<string, InstallTarget>();
  const parked = new Map<string, JobDone>();
  let shown = false;
  let flushQueued = false;
  const unlisteners: Unlisten[] = [];

  const items = () => store.getState().items;
  const itemOf = (target: InstallTarget) => items().find((item) => item.target === target);

  function setItems(next: readonly Item[]): void {
    store.setState({ items: next });
    deps.setNavigationLocked(next.some(isLocking));
  }

  function dispatch(target: InstallTarget, event: ItemEvent): void {
    if (!shown) return;
    setItems(items().map((item) => (item.target === target ? reduceItem(item, event) : item)));
  }

  function onOutput(payload: unknown): void {
    if (!isOutput(payload)) return;
    let lines = logs.get(payload.jobId);
    if (!lines) logs.set(payload.jobId, (lines = []));
    lines.push({ stream: payload.stream, line: payload.line });
    if (flushQueued) return;
    flushQueued = true;
    deps.later(() => {
      flushQueued = false;
      if (shown) store.setState((s) => ({ logRevision: s.logRevision + 1 }));
    });
  }

  function onDone(payload: unknown): void {
    if (!isJobDone(payload) || !shown) return;
    completions.set(payload.jobId, payload);
    for (const item of items()) {
      if (item.step.name === 'running' && item.step.jobId === payload.jobId) dispatch(item.target, { type: 'job_done', done: payload });
    }
    const target = jobTargets.get(payload.jobId);
    if (target) completed(target, payload);
    else parked.set(payload.jobId, payload);
  }

  /** A job of this page ended: telemetry, and on success the re-check. */
  function completed(target: InstallTarget, done: JobDone): void {
    jobTargets.delete(done.jobId);
    const passed = done.success && !done.cancelled;
    deps.track({ name: 'step_result', step: 'install', status: passed ? 'pass' : 'fail', durationMs: done.durationMs }).catch(() => {});
    if (passed) {
      deps.unrequest(target);
      void recheck(target);
    }
  }

  async function enter(): Promise<void> {
    shown = true;
    const skipped = deps.skipped();
    const targets = chooseTargets(deps.getSnapshot(), deps.requested(), deps.selectedTools());
    setItems(targets.map((target) => newItem(target, skipped.includes(target))));
    // Subscribed before anything can start, so that no line of a job is missed.
    for (const [event, callback] of [
      [OUTPUT_EVENT, onOutput],
      [DONE_EVENT, onDone],
    ] as const) {
      try {
        const stop = await deps.listen(event, callback);
        if (shown) unlisteners.push(stop);
        else stop();
      } catch {
        // Without events a job's end is not seen; the page still plans and re-checks.
      }
    }
    if (!shown) return;
    for (const item of items()) {
      if (item.step.name !== 'skipped' && (targetKind(item.target) === 'npm' || item.target === 'node')) void plan(item.target);
    }
  }

  function leave(): void {
    shown = false;
    for (const stop of unlisteners.splice(0)) stop();
    deps.setNavigationLocked(false);
  }

  async function plan(target: InstallTarget, excludeRegistry: string | null = null): Promise<void> {
    dispatch(target, { type: 'plan_start' });
    try {
      const result = await deps.invoke('plan_install', { target, excludeRegistry });
      dispatch(target, { type: 'plan_ok', plan: result });
    } catch (failure) {
      dispatch(target, { type: 'plan_failed', error: normaliseError(failure) });
    }
  }

  async function run(target: InstallTarget, installPlan: InstallPlan): Promise<void> {
    dispatch(target, { type: 'run_start' });
    let jobId: string;
    try {
      ({ jobId } = await deps.invoke('start_install', { plan: installPlan }));
    } catch (failure) {
      dispatch(target, { type: 'run_failed', error: normaliseError(failure) });
      return;
    }
    jobTargets.set(jobId, target);
    // The job may have ended before start_install answered.
    const early = parked.get(jobId) ?? null;
    dispatch(target, { type: 'run_ok', jobId, done: early });
    if (early) {
      parked.delete(jobId);
      completed(target, early);
    }
  }

  async function cancel(target: InstallTarget, jobId: string): Promise<void> {
    dispatch(target, { type: 'cancel_requested' });
    try {
      await deps.invoke('cancel_install', { jobId });
    } catch {
      // The completion event tells how the job ended.
    }
  }

  async function recheck(target: InstallTarget): Promise<void> {
    dispatch(target, { type: 'recheck_start' });
    try {
      const result = await deps.invoke('run_env_check', { id: RECHECK_ID[target] });
      if (!shown) return;
      dispatch(target, { type: 'recheck_ok', result });
      const merged = mergeCheckResult(deps.getSnapshot(), result);
      if (merged !== null) deps.setSnapshot(merged);
      if (result.status === 'pass') {
        deps.unrequest(target);
        // With Node.js present, npm may now be found elsewhere: waiting npm plans are made again.
        if (target === 'node') {
          for (const item of items()) if (targetKind(item.target) === 'npm' && item.step.name === 'confirm') void plan(item.target);
        }
      }
    } catch (failure) {
      dispatch(target, { type: 'recheck_failed', error: normaliseError(failure) });
    }
  }

  function skip(target: InstallTarget): void {
    dispatch(target, { type: 'skip' });
    deps.skip(target);
  }

  function unskip(target: InstallTarget): void {
    dispatch(target, { type: 'unskip' });
    deps.unskip(target);
  }

  return {
    store,
    enter,
    leave,
    plan,
    run,
    cancel,
    recheck,
    skip,
    unskip,
    itemOf,
    logs: (jobId: string | null): readonly LogLine[] => (jobId ? (logs.get(jobId) ?? []) : []),
    completion: (jobId: string | null): JobDone | null => (jobId ? (completions.get(jobId) ?? null) : null),
    registries: deps.npmRegistries,
  };
}

export type InstallController = ReturnType<typeof createInstallController>;
