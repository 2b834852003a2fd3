// What the install page does with the backend: plans, runs, cancels and re-checks per item,
// and routes job events by job id. The page creates one per visit.
import type { Call } from '../../lib/commands';
import { mergeCheckResult, type EnvSnapshot } from '../../lib/checks';
import { normaliseError } from '../../lib/errors';
import type { InstallTarget, ToolId } from '../../lib/steps';
import { createStore } from '../../lib/store';
import type { TelemetryEvent } from '../../lib/telemetry';
import type { EventCallback, Unlisten } from '../../lib/transport';
import { isCancelledDownload, type InstallPlan, type JobDone, type JobOutput } from '../../lib/install';
import type { DownloadProgress, DownloadResult, LogLine, MirrorEntry, Platform } from '../../lib/types';
import { downloadRequest, releaseCommand, runsInstaller, type InstallerTarget } from './installer';
import {
  chooseTargets,
  isLocking,
  newItem,
  RECHECK_ID,
  reduceItem,
  targetKind,
  waitsForNode,
  type Item,
  type ItemEvent,
} from './model';

export const OUTPUT_EVENT = 'install://output';
export const DONE_EVENT = 'install://done';
export const PROGRESS_EVENT = 'download://progress';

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
  /** The platform the backend was built for; decides what the installer cards offer. */
  readonly platform?: () => Platform | undefined;
  readonly now?: () => number;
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

function isOutput(value: unknown): value is JobOutput {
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

  function onProgress(payload: unknown): void {
    const p = payload as DownloadProgress | null;
    if (!shown || typeof p !== 'object' || p === null || typeof p.jobId !== 'string' || typeof p.downloaded !== 'number') return;
    for (const item of items()) {
      if (item.step.name === 'downloading' && item.step.jobId === p.jobId) {
        const total = typeof p.total === 'number' ? p.total : null;
        dispatch(item.target, { type: 'download_progress', jobId: p.jobId, downloaded: p.downloaded, total, at: now() });
      }
    }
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
      [PROGRESS_EVENT, onProgress],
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
      if (item.step.name === 'skipped' || waitsForNode(item.target, deps.getSnapshot())) continue;
      if (targetKind(item.target) === 'npm' || item.target === 'node') void plan(item.target);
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
        if (target === 'node') await npmAfterNode();
      }
    } catch (failure) {
      dispatch(target, { type: 'recheck_failed', error: normaliseError(failure) });
    }
  }

  /**
   * Node.js has passed its check, so npm may be there now: npm is looked at again, and the npm
   * cards that waited for it, or planned with an npm found elsewhere, are planned afresh.
   */
  async function npmAfterNode(): Promise<void> {
    try {
      const npm = await deps.invoke('run_env_check', { id: 'npm' });
      if (!shown) return;
      const merged = mergeCheckResult(deps.getSnapshot(), npm);
      if (merged !== null) deps.setSnapshot(merged);
    } catch {
      // The snapshot keeps what it knew; the cards go on as it says.
    }
    for (const item of items()) {
      const waiting = item.step.name === 'idle' || item.step.name === 'confirm' || (item.step.name === 'failed' && item.step.stage === 'plan');
      if (targetKind(item.target) === 'npm' && waiting && !waitsForNode(item.target, deps.getSnapshot())) void plan(item.target);
    }
  }

  const now = () => (deps.now ?? Date.now)();
  const platform = () => deps.platform?.();
  let downloads = 0;
  // Downloads the user asked to cancel; only their cancellation error is taken as the user's own.
  const cancelAsked = new Set<string>();

  async function fetchRelease(target: InstallerTarget): Promise<void> {
    dispatch(target, { type: 'release_start' });
    try {
      const command = releaseCommand(target, platform());
      const release =
        command.name === 'fetch_node_archive'
          ? await deps.invoke(command.name)
          : await deps.invoke(command.name, command.args);
      dispatch(target, { type: 'release_ok', release });
    } catch (failure) {
      dispatch(target, { type: 'release_failed', error: normaliseError(failure) });
    }
  }

  async function download(target: InstallerTarget): Promise<void> {
    const item = itemOf(target);
    const release = item && 'release' in item.step ? item.step.release : null;
    if (!release) return fetchRelease(target);
    downloads += 1;
    const jobId = `download-${target}-${downloads}-${now()}`;
    const started = now();
    dispatch(target, { type: 'download_start', jobId, at: started });
    // A download is an install task too: it reports its end like a job does.
    const report = (passed: boolean) =>
      deps
        .track({ name: 'step_result', step: 'install', status: passed ? 'pass' : 'fail', durationMs: Math.max(0, Math.round(now() - started)) })
        .catch(() => {});
    let result: DownloadResult;
    try {
      result = (await deps.invoke('download_file', { request: downloadRequest(release, jobId) })) as DownloadResult;
    } catch (failure) {
      const error = normaliseError(failure);
      const asked = cancelAsked.delete(jobId);
      dispatch(target, asked && isCancelledDownload(error) ? { type: 'download_cancelled', jobId } : { type: 'download_failed', error });
      void report(false);
      return;
    }
    cancelAsked.delete(jobId);
    const planRun = runsInstaller(target, platform());
    dispatch(target, { type: 'download_ok', download: result, planRun });
    void report(result.verified !== false);
    if (planRun && result.verified !== false) await planRun_(target, result);
  }

  /** Stops the running download of the card; the download's own answer then ends it. */
  async function cancelDownload(target: InstallerTarget): Promise<void> {
    const step = itemOf(target)?.step;
    if (step?.name !== 'downloading' || step.cancelling) return;
    const { jobId } = step;
    cancelAsked.add(jobId);
    dispatch(target, { type: 'download_cancel_requested', jobId });
    try {
      await deps.invoke('cancel_install', { jobId });
    } catch {
      // Nothing was stopped (the download may have just ended): its answer decides as usual.
      cancelAsked.delete(jobId);
      dispatch(target, { type: 'download_cancel_refused', jobId });
    }
  }

  async function planRun_(target: InstallerTarget, result: DownloadResult): Promise<void> {
    try {
      const plan = (await deps.invoke('plan_installer_run', { target, path: result.path, sha256: result.sha256 })) as InstallPlan;
      dispatch(target, { type: 'run_plan_ok', plan });
    } catch (failure) {
      dispatch(target, { type: 'run_plan_failed', error: normaliseError(failure) });
    }
  }

  /** Plans the run of the file downloaded earlier (the card's "Prepare installation" and Retry). */
  async function planRun(target: InstallerTarget): Promise<void> {
    const item = itemOf(target);
    const result = item && 'download' in item.step ? item.step.download : null;
    if (!result) return fetchRelease(target);
    return planRun_(target, result);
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
    fetchRelease,
    download,
    cancelDownload,
    planRun,
    skip,
    unskip,
    itemOf,
    logs: (jobId: string | null): readonly LogLine[] => (jobId ? (logs.get(jobId) ?? []) : []),
    completion: (jobId: string | null): JobDone | null => (jobId ? (completions.get(jobId) ?? null) : null),
    registries: deps.npmRegistries,
  };
}

export type InstallController = ReturnType<typeof createInstallController>;
