// The install page's task model: which targets are shown, each item's phase and the pure
// transitions between phases, and the values the cards derive from them.
import type { BadgeStatus } from '../../components/StatusBadge';
import type { CheckResult, EnvSnapshot } from '../../lib/checks';
import type { NormalisedError } from '../../lib/errors';
import type { InstallPlan, JobDone } from '../../lib/install';
import { TOOL_IDS, type InstallTarget, type ToolId } from '../../lib/steps';
import type { DownloadResult, InstallerRelease, MirrorEntry } from '../../lib/types';
import type { DownloadProgressState } from './installer';

export const TARGETS: readonly InstallTarget[] = ['node', 'codex', 'claude-code', 'cc-switch', 'codex-app'];

export type TargetKind = 'npm' | 'installer';

export const targetKind = (target: InstallTarget): TargetKind =>
  (TOOL_IDS as readonly string[]).includes(target) ? 'npm' : 'installer';

/** The check re-run after installing a target. */
export const RECHECK_ID: Readonly<Record<InstallTarget, string>> = {
  node: 'node',
  codex: 'codex',
  'claude-code': 'claude_code',
  'cc-switch': 'cc_switch',
  'codex-app': 'codex_app',
};

export type FailedStage = 'plan' | 'start' | 'run' | 'release' | 'download' | 'run_plan';

export type Phase =
  | { readonly name: 'idle' }
  | { readonly name: 'skipped' }
  | { readonly name: 'planning' }
  | { readonly name: 'confirm'; readonly plan: InstallPlan }
  | { readonly name: 'starting'; readonly plan: InstallPlan }
  | { readonly name: 'running'; readonly plan: InstallPlan; readonly jobId: string; readonly cancelling: boolean }
  | { readonly name: 'done'; readonly jobId: string | null }
  | { readonly name: 'fetching_release' }
  | {
      readonly name: 'release';
      readonly release: InstallerRelease;
      /** The user cancelled the download of this release just before. */
      readonly downloadCancelled?: boolean;
    }
  | {
      readonly name: 'downloading';
      readonly release: InstallerRelease;
      readonly jobId: string;
      readonly progress: DownloadProgressState | null;
      readonly cancelling: boolean;
    }
  | { readonly name: 'run_planning'; readonly release: InstallerRelease; readonly download: DownloadResult }
  | {
      readonly name: 'downloaded';
      readonly release: InstallerRelease;
      readonly download: DownloadResult;
      readonly runPlan: InstallPlan | null;
    }
  | {
      readonly name: 'failed';
      readonly stage: FailedStage;
      readonly error: NormalisedError | null;
      readonly done: JobDone | null;
      readonly plan: InstallPlan | null;
      readonly jobId: string | null;
      readonly release?: InstallerRelease | null;
      readonly download?: DownloadResult | null;
    };

export interface Recheck {
  readonly status: 'idle' | 'running' | 'done' | 'failed';
  readonly result: CheckResult | null;
  readonly error: NormalisedError | null;
}

export interface Item {
  readonly target: InstallTarget;
  readonly step: Phase;
  readonly recheck: Recheck;
}

const IDLE_RECHECK: Recheck = { status: 'idle', result: null, error: null };

export const newItem = (target: InstallTarget, skipped: boolean): Item => ({
  target,
  step: skipped ? { name: 'skipped' } : { name: 'idle' },
  recheck: IDLE_RECHECK,
});

export function phasePlan(step: Phase): InstallPlan | null {
  switch (step.name) {
    case 'confirm':
    case 'starting':
    case 'running':
      return step.plan;
    case 'failed':
      return step.plan;
    case 'downloaded':
      return step.runPlan;
    default:
      return null;
  }
}

/** The release and the download an installer card has reached, in any phase. */
export function phaseRelease(step: Phase): InstallerRelease | null {
  return 'release' in step ? (step.release ?? null) : null;
}

export function phaseDownload(step: Phase): DownloadResult | null {
  return 'download' in step ? (step.download ?? null) : null;
}

// ---- choosing the targets ------------------------------------------------------------------

const IMPLIED: ReadonlyArray<readonly [string, readonly string[], InstallTarget]> = [
  ['node', ['node.missing', 'node.too_old'], 'node'],
  ['npm', ['npm.missing'], 'node'],
  ['codex', ['tool.missing'], 'codex'],
  ['claude_code', ['tool.missing'], 'claude-code'],
  ['cc_switch', ['cc_switch.missing', 'cc_switch.data_only'], 'cc-switch'],
  ['codex_app', ['codex_app.missing'], 'codex-app'],
];

const isTarget = (value: unknown): value is InstallTarget =>
  typeof value === 'string' && (TARGETS as readonly string[]).includes(value);

/** The requested targets, and those the snapshot implies for the selected tools, in display order. */
export function chooseTargets(
  snapshot: EnvSnapshot | null,
  requested: readonly InstallTarget[],
  selectedTools: readonly ToolId[],
): InstallTarget[] {
  const chosen = new Set<InstallTarget>(requested);
  const collected = new Set<InstallTarget>();
  for (const check of snapshot?.checks ?? []) {
    for (const [id, codes, target] of IMPLIED) if (check.id === id && codes.includes(check.code)) collected.add(target);
    if (check.status !== 'pass' && check.status !== 'skipped') {
      for (const fix of check.fixes ?? []) {
        const tool = (fix as { kind?: string; tool?: unknown }).tool;
        if ((fix as { kind?: string }).kind === 'install' && isTarget(tool)) collected.add(tool);
      }
    }
  }
  for (const target of collected) {
    if (targetKind(target) === 'npm' && !selectedTools.includes(target as ToolId)) continue;
    chosen.add(target);
  }
  return TARGETS.filter((target) => chosen.has(target));
}

// ---- derived values ------------------------------------------------------------------------

/**
 * An npm target cannot be planned while the snapshot says npm is missing or broken: its command
 * would only end "npm not found". It waits for Node.js, which brings npm.
 */
export function waitsForNode(target: InstallTarget, snapshot: EnvSnapshot | null): boolean {
  if (targetKind(target) !== 'npm') return false;
  return snapshot?.checks.some((check) => check.id === 'npm' && check.status === 'fail') ?? false;
}

export const isHandled = (item: Item) => item.step.name === 'done' || item.step.name === 'skipped';

export const isBusy = (item: Item) =>
  item.recheck.status === 'running' ||
  ['planning', 'starting', 'running', 'fetching_release', 'downloading', 'run_planning'].includes(item.step.name);

export const isLocking = (item: Item) =>
  item.step.name === 'starting' || item.step.name === 'running' || item.step.name === 'downloading';

export function badge(item: Item): { readonly status: BadgeStatus; readonly label: string } {
  if (item.recheck.status === 'running') return { status: 'running', label: 'rechecking' };
  const step = item.step;
  switch (step.name) {
    case 'idle':
      return { status: 'pending', label: 'idle' };
    case 'skipped':
      return { status: 'skipped', label: 'skipped' };
    case 'done':
      return { status: 'pass', label: 'done' };
    case 'failed':
      return { status: 'fail', label: 'failed' };
    case 'confirm':
      return { status: 'pending', label: 'confirm' };
    case 'running':
      return { status: 'running', label: step.cancelling ? 'cancelling' : 'running' };
    case 'downloading':
      return { status: 'running', label: step.cancelling ? 'cancelling' : 'downloading' };
    default:
      return { status: 'running', label: step.name };
  }
}

/** The catalogue key and values of a finished or failed job's title. */
export function outcomeTitle(kind: TargetKind, done: JobDone | null): { key: string; values?: Record<string, string> } {
  if (done === null) return { key: `install:${kind}.startFailed` };
  if (done.cancelled) return { key: `install:${kind}.cancelled` };
  if (done.timedOut) {
    const minutes = Math.max(1, Math.round(done.durationMs / 60000));
    return { key: `install:${kind}.timedOut`, values: { minutes: String(minutes) } };
  }
  if (done.exitCode === null) return { key: `install:${kind}.failedNoCode` };
  return { key: `install:${kind}.failedHint`, values: { code: String(done.exitCode) } };
}

/**
 * A failed run on one registry is retried on another one when the configuration has one and the
 * registry can have been the cause: npm ran and failed, or took too long. A run the user cancelled
 * or that never got going (no exit code) is not the registry's doing.
 */
export function mirrorToExclude(step: Phase, registries: readonly MirrorEntry[]): string | null {
  if (step.name !== 'failed' || step.stage !== 'run') return null;
  const done = step.done;
  if (done !== null && (done.cancelled || (done.exitCode === null && !done.timedOut))) return null;
  const current = step.plan?.registry?.id;
  if (!current) return null;
  return registries.some((registry) => registry.id !== current) ? current : null;
}

// ---- transitions ---------------------------------------------------------------------------

export type ItemEvent =
  | { readonly type: 'plan_start' }
  | { readonly type: 'plan_ok'; readonly plan: InstallPlan }
  | { readonly type: 'plan_failed'; readonly error: NormalisedError }
  | { readonly type: 'run_start' }
  | { readonly type: 'run_ok'; readonly jobId: string; readonly done: JobDone | null }
  | { readonly type: 'run_failed'; readonly error: NormalisedError }
  | { readonly type: 'cancel_requested' }
  | { readonly type: 'job_done'; readonly done: JobDone }
  | { readonly type: 'recheck_start' }
  | { readonly type: 'recheck_ok'; readonly result: CheckResult }
  | { readonly type: 'recheck_failed'; readonly error: NormalisedError }
  | { readonly type: 'skip' }
  | { readonly type: 'unskip' }
  | { readonly type: 'release_start' }
  | { readonly type: 'release_ok'; readonly release: InstallerRelease }
  | { readonly type: 'release_failed'; readonly error: NormalisedError }
  | { readonly type: 'download_start'; readonly jobId: string; readonly at: number }
  | { readonly type: 'download_progress'; readonly jobId: string; readonly downloaded: number; readonly total: number | null; readonly at: number }
  | { readonly type: 'download_ok'; readonly download: DownloadResult; readonly planRun: boolean }
  | { readonly type: 'download_failed'; readonly error: NormalisedError }
  | { readonly type: 'download_cancel_requested'; readonly jobId: string }
  /** The cancel was not taken (the download may have ended just then): the download goes on. */
  | { readonly type: 'download_cancel_refused'; readonly jobId: string }
  | { readonly type: 'download_cancelled'; readonly jobId: string }
  | { readonly type: 'run_plan_ok'; readonly plan: InstallPlan }
  | { readonly type: 'run_plan_failed'; readonly error: NormalisedError };

const failed = (stage: FailedStage, fields: Partial<Extract<Phase, { name: 'failed' }>> = {}): Phase => ({
  name: 'failed',
  stage,
  error: null,
  done: null,
  plan: null,
  jobId: null,
  ...fields,
});

/** A running job's completion: done on success, else failed at the run stage. */
function finished(plan: InstallPlan, done: JobDone): Phase {
  if (done.success && !done.cancelled) return { name: 'done', jobId: done.jobId };
  return failed('run', { done, plan, jobId: done.jobId });
}

export function reduceItem(item: Item, event: ItemEvent): Item {
  const step = item.step;
  const plan = phasePlan(step);
  const withStep = (next: Phase): Item => ({ ...item, step: next });
  switch (event.type) {
    case 'plan_start':
      return withStep({ name: 'planning' });
    // A plan that answers after the user went on to download an installer is not wanted any more.
    case 'plan_ok':
      return inDownload(step) ? item : withStep({ name: 'confirm', plan: event.plan });
    case 'plan_failed':
      return inDownload(step) ? item : withStep(failed('plan', { error: event.error }));
    case 'run_start':
      return plan ? withStep({ name: 'starting', plan }) : item;
    case 'run_ok':
      if (!plan) return item;
      return withStep(
        event.done ? finished(plan, event.done) : { name: 'running', plan, jobId: event.jobId, cancelling: false },
      );
    case 'run_failed':
      return withStep(failed('start', { error: event.error, plan }));
    case 'cancel_requested':
      return step.name === 'running' ? withStep({ ...step, cancelling: true }) : item;
    case 'job_done':
      return step.name === 'running' && step.jobId === event.done.jobId ? withStep(finished(step.plan, event.done)) : item;
    case 'recheck_start':
      return { ...item, recheck: { status: 'running', result: null, error: null } };
    case 'recheck_ok': {
      const recheck: Recheck = { status: 'done', result: event.result, error: null };
      const completes = event.result.status === 'pass' && step.name !== 'skipped' && step.name !== 'done';
      return { ...item, recheck, step: completes ? { name: 'done', jobId: null } : step };
    }
    case 'recheck_failed':
      return { ...item, recheck: { status: 'failed', result: null, error: event.error } };
    case 'skip':
      return withStep({ name: 'skipped' });
    case 'unskip':
      return { ...item, step: { name: 'idle' }, recheck: IDLE_RECHECK };
    default:
      return reduceInstallerStep(item, event);
  }
}

const DOWNLOAD_PHASES: readonly Phase['name'][] = ['fetching_release', 'release', 'downloading', 'run_planning', 'downloaded'];
const inDownload = (step: Phase) => DOWNLOAD_PHASES.includes(step.name);

/** The download half of an installer card: release, download, verification and the run plan. */
function reduceInstallerStep(item: Item, event: ItemEvent): Item {
  const step = item.step;
  const release = phaseRelease(step);
  const download = phaseDownload(step);
  const withStep = (next: Phase): Item => ({ ...item, step: next });
  switch (event.type) {
    case 'release_start':
      return withStep({ name: 'fetching_release' });
    case 'release_ok':
      return withStep({ name: 'release', release: event.release });
    case 'release_failed':
      return withStep(failed('release', { error: event.error }));
    case 'download_start':
      if (!release) return item;
      return withStep({
        name: 'downloading',
        release,
        jobId: event.jobId,
        progress: { downloaded: 0, total: null, startedAt: event.at, at: event.at },
        cancelling: false,
      });
    case 'download_progress': {
      if (step.name !== 'downloading' || step.jobId !== event.jobId) return item;
      const startedAt = step.progress?.startedAt ?? event.at;
      return withStep({ ...step, progress: { downloaded: event.downloaded, total: event.total, startedAt, at: event.at } });
    }
    case 'download_ok':
      if (!release) return item;
      // A file that failed verification is never planned to run.
      return withStep(
        event.planRun && event.download.verified !== false
          ? { name: 'run_planning', release, download: event.download }
          : { name: 'downloaded', release, download: event.download, runPlan: null },
      );
    case 'download_failed':
      return withStep(failed('download', { error: event.error, release }));
    case 'download_cancel_requested':
    case 'download_cancel_refused':
      if (step.name !== 'downloading' || step.jobId !== event.jobId) return item;
      return withStep({ ...step, cancelling: event.type === 'download_cancel_requested' });
    // The user's own cancel is no failure: the card is back where it was before the download.
    case 'download_cancelled':
      if (step.name !== 'downloading' || step.jobId !== event.jobId) return item;
      return withStep({ name: 'release', release: step.release, downloadCancelled: true });
    case 'run_plan_ok':
      return release && download ? withStep({ name: 'downloaded', release, download, runPlan: event.plan }) : item;
    case 'run_plan_failed':
      return withStep(failed('run_plan', { error: event.error, release, download }));
    default:
      return item;
  }
}
