// The check page's own state and the rules read from it. Plain functions, so the rules can be
// tested without rendering anything.
import type { CheckSummary } from '../../i18n/codes';
import { worstStatus, type CheckResult, type EnvSnapshot } from '../../lib/checks';
import type { Symptom } from '../../lib/diagnoses';
import type { NormalisedError } from '../../lib/errors';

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
  /** The continue-anyway box. */
  readonly acknowledged: boolean;
}

export const initialPageState = (): EnvCheckPageState => ({
  phase: 'idle',
  results: {},
  rerunning: [],
  rowErrors: {},
  error: null,
  acknowledged: false,
});

export type PageEvent =
  | { readonly type: 'full_started' }
  | { readonly type: 'progress'; readonly result: CheckResult }
  | { readonly type: 'full_answered'; readonly snapshot: EnvSnapshot }
  | { readonly type: 'full_failed'; readonly error: NormalisedError }
  | { readonly type: 'single_started'; readonly id: string }
  | { readonly type: 'single_answered'; readonly result: CheckResult }
  | { readonly type: 'single_failed'; readonly id: string; readonly error: NormalisedError }
  | { readonly type: 'acknowledged'; readonly value: boolean };

export function reducePageState(state: EnvCheckPageState, event: PageEvent): EnvCheckPageState {
  switch (event.type) {
    case 'full_started':
      // A new run starts from nothing, and a tick given for the old results no longer counts.
      return { ...state, phase: 'running', results: {}, rerunning: [], rowErrors: {}, error: null, acknowledged: false };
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
    case 'acknowledged':
      return { ...state, acknowledged: event.value };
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

export type RowStatus = CheckResult['status'] | 'running' | 'pending';

export function rowStatus(state: EnvCheckPageState, id: string): RowStatus {
  if (state.rerunning.includes(id)) return 'running';
  const result = state.results[id];
  if (result) return result.status;
  return state.phase === 'running' ? 'running' : 'pending';
}

/** Results of the shown rows only; a stored result of a hidden check counts nowhere. */
export function relevantResults(state: EnvCheckPageState, relevantIds: readonly string[]): CheckResult[] {
  return relevantIds.flatMap((id) => (state.results[id] ? [state.results[id]] : []));
}

export function summarise(state: EnvCheckPageState, relevantIds: readonly string[]): CheckSummary {
  const results = relevantResults(state, relevantIds);
  const count = (status: CheckResult['status']) => results.filter((r) => r.status === status).length;
  return {
    total: relevantIds.length,
    done: results.length,
    pass: count('pass'),
    warn: count('warn'),
    fail: count('fail'),
    skipped: count('skipped'),
    overall: worstStatus(results.map((r) => r.status)),
  };
}

/** Fix kinds that take the user somewhere the failure can be dealt with later. */
const DEFERRABLE_FIX_KINDS = new Set(['install', 'open_url', 'repair_path', 'clean_env_vars']);

export interface Gate {
  readonly canProceed: boolean;
  /** Whether the continue-anyway box is offered. */
  readonly offerContinue: boolean;
}

export function gate(state: EnvCheckPageState, relevantIds: readonly string[]): Gate {
  if (state.phase !== 'done' || state.rerunning.length > 0) return { canProceed: false, offerContinue: false };
  const results = relevantResults(state, relevantIds);
  if (worstStatus(results.map((r) => r.status)) !== 'fail') return { canProceed: true, offerContinue: false };
  const offerContinue = results
    .filter((r) => r.status === 'fail')
    .every((r) => r.fixes.some((fix) => DEFERRABLE_FIX_KINDS.has(fix.kind)));
  return { canProceed: offerContinue && state.acknowledged, offerContinue };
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
