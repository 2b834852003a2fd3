// The check page's own state and the rules read from it. Plain functions, so the rules can be
// tested without rendering anything.
import type { CheckSummary } from '../../i18n/codes';
import { worstStatus, type CheckResult, type EnvSnapshot } from '../../lib/checks';
import type { Symptom } from '../../lib/diagnoses';
import type { NormalisedError } from '../../lib/errors';
import type { InstallTarget } from '../../lib/steps';

export type Phase = 'idle' | 'running' | 'done' | 'error';

export interface EnvCheckPageState {
  readonly phase: Phase;
  /** Check id → the latest result, from whichever source came last. */
  readonly results: Readonly<Record<string, CheckResult>>;
  /** Ids whose single re-run is in flight. */
  readonly rerunning: readonly string[];
  readonly rowErrors: Readonly<Record<string, NormalisedError>>;
  /** Why the last full run failed. */
  readonly error: NormalisedError | null;
}

export const initialPageState = (): EnvCheckPageState => ({
  phase: 'idle',
  results: {},
  rerunning: [],
  rowErrors: {},
  error: null,
});

export type PageEvent =
  | { readonly type: 'full_started' }
  | { readonly type: 'progress'; readonly result: CheckResult }
  | { readonly type: 'full_answered'; readonly snapshot: EnvSnapshot }
  | { readonly type: 'full_failed'; readonly error: NormalisedError }
  | { readonly type: 'single_started'; readonly id: string }
  | { readonly type: 'single_answered'; readonly result: CheckResult }
  | { readonly type: 'single_failed'; readonly id: string; readonly error: NormalisedError };

export function reducePageState(state: EnvCheckPageState, event: PageEvent): EnvCheckPageState {
  switch (event.type) {
    case 'full_started':
      return { ...state, phase: 'running', results: {}, rerunning: [], rowErrors: {}, error: null };
    case 'progress':
      return { ...state, results: withResult(state.results, event.result) };
    case 'full_answered':
      return { ...state, phase: 'done', results: keyedById(event.snapshot.checks), error: null };
    case 'full_failed':
      return { ...state, phase: 'error', error: event.error };
    case 'single_started':
      return {
        ...state,
        rerunning: state.rerunning.includes(event.id) ? state.rerunning : [...state.rerunning, event.id],
        rowErrors: without(state.rowErrors, event.id),
      };
    case 'single_answered':
      return {
        ...state,
        rerunning: state.rerunning.filter((id) => id !== event.result.id),
        results: withResult(state.results, event.result),
      };
    case 'single_failed':
      return {
        ...state,
        rerunning: state.rerunning.filter((id) => id !== event.id),
        rowErrors: { ...state.rowErrors, [event.id]: event.error },
      };
  }
}

function withResult(results: EnvCheckPageState['results'], result: CheckResult) {
  return { ...results, [result.id]: result };
}

function keyedById(checks: readonly CheckResult[]): Record<string, CheckResult> {
  return Object.fromEntries(checks.map((check) => [check.id, check]));
}

function without<V>(map: Readonly<Record<string, V>>, key: string): Record<string, V> {
  const { [key]: _dropped, ...rest } = map;
  return rest;
}

// ---- derived views ----------------------------------------------------------------------

/** "todo": failed, and the install page will install what is missing. */
export type RowStatus = CheckResult['status'] | 'todo' | 'running' | 'pending';

/** What the install page can install for this result: the targets of its install fixes. */
export function installTargets(result: CheckResult): InstallTarget[] {
  return result.fixes.flatMap((fix) => (fix.kind === 'install' ? [fix.tool as InstallTarget] : []));
}

/**
 * A failure the next page takes care of is a to-do, not a block: a missing or broken tool that
 * the install page installs.
 */
export const isTodo = (result: CheckResult): boolean => result.status === 'fail' && installTargets(result).length > 0;

export function rowStatus(state: EnvCheckPageState, id: string): RowStatus {
  if (state.rerunning.includes(id)) return 'running';
  const result = state.results[id];
  if (result) return isTodo(result) ? 'todo' : result.status;
  return state.phase === 'running' ? 'running' : 'pending';
}

/** Results of the shown rows only; a stored result of a hidden check counts nowhere. */
export function relevantResults(state: EnvCheckPageState, relevantIds: readonly string[]): CheckResult[] {
  return relevantIds.flatMap((id) => (state.results[id] ? [state.results[id]] : []));
}

/**
 * The counts over the shown rows. `fail` counts only what blocks; `overall` is "fail" while
 * anything blocks, else "todo" while anything is left for the install page, else the worst of
 * the rest.
 */
export function summarise(state: EnvCheckPageState, relevantIds: readonly string[]): CheckSummary {
  const results = relevantResults(state, relevantIds);
  const todo = results.filter(isTodo).length;
  const count = (status: CheckResult['status']) => results.filter((r) => r.status === status && !isTodo(r)).length;
  const fail = count('fail');
  return {
    total: relevantIds.length,
    done: results.length,
    pass: count('pass'),
    warn: count('warn'),
    todo,
    fail,
    skipped: count('skipped'),
    overall: fail > 0 ? 'fail' : todo > 0 ? 'todo' : worstStatus(results.map((r) => r.status)),
  };
}

export interface Gate {
  readonly canProceed: boolean;
  /**
   * Failed rows that neither this page's buttons have fixed nor the install page will: going on
   * is the user's choice, made knowing these reasons.
   */
  readonly blockers: readonly CheckResult[];
}

/** Once the run has answered the user may always go on; only blockers need a word first. */
export function gate(state: EnvCheckPageState, relevantIds: readonly string[]): Gate {
  if (state.phase !== 'done' || state.rerunning.length > 0) return { canProceed: false, blockers: [] };
  const blockers = relevantResults(state, relevantIds).filter((r) => r.status === 'fail' && !isTodo(r));
  return { canProceed: true, blockers };
}

/** What a diagnosis was made from: each check's status and code at that moment. */
export type DiagnosisBasis = Readonly<Record<string, string>>;

const outcomeOf = (result: CheckResult) => `${result.status}:${result.code}`;

export function diagnosisBasis(results: Readonly<Record<string, CheckResult>>): DiagnosisBasis {
  return Object.fromEntries(Object.entries(results).map(([id, result]) => [id, outcomeOf(result)]));
}

/** A diagnosis is out of date once any check has come back with another outcome than it saw. */
export function diagnosisOutdated(basis: DiagnosisBasis | null, results: Readonly<Record<string, CheckResult>>): boolean {
  if (basis === null) return false;
  return Object.entries(results).some(([id, result]) => basis[id] !== outcomeOf(result));
}

const TOOL_OF_CHECK: Readonly<Record<string, string>> = { codex: 'codex', claude_code: 'claude-code' };

/**
 * A shown tool check that found no command at all becomes a "command not found" symptom, so the
 * diagnosis can tell a tool that was never installed (install it) from one PATH misses.
 */
export function missingToolSymptoms(state: EnvCheckPageState, relevantIds: readonly string[]): Symptom[] {
  return relevantResults(state, relevantIds)
    .filter((result) => result.id in TOOL_OF_CHECK && result.code === 'tool.missing')
    .map((result) => ({ kind: 'command_not_found', tool: TOOL_OF_CHECK[result.id] }));
}
