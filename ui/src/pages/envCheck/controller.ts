// What the check page does with the backend: full runs with run numbers, single re-runs, the
// progress subscription and the diagnosis call. The page creates one per visit.
import type { Call } from '../../lib/commands';
import { createCallTracker, IDLE, type CallState } from '../../lib/callTracker';
import { isCheckResult, mergeCheckResult, worstStatus, type EnvSnapshot } from '../../lib/checks';
import type { DiagnoseRequest, Diagnosis } from '../../lib/diagnoses';
import { normaliseError } from '../../lib/errors';
import { createStore } from '../../lib/store';
import type { TelemetryEvent } from '../../lib/telemetry';
import type { EventCallback, Unlisten } from '../../lib/transport';
import {
  diagnosisBasis,
  initialPageState,
  missingToolSymptoms,
  reducePageState,
  type DiagnosisBasis,
  type EnvCheckPageState,
  type PageEvent,
} from './pageState';

export const PROGRESS_EVENT = 'checks://progress';

export interface EnvCheckDeps {
  readonly invoke: Call;
  readonly listen: (event: string, callback: EventCallback<unknown>) => Promise<Unlisten>;
  readonly getSnapshot: () => EnvSnapshot | null;
  readonly setSnapshot: (snapshot: EnvSnapshot | null) => void;
  /** The ids of the rows shown now; they decide the status reported to telemetry. */
  readonly relevantIds: () => readonly string[];
  readonly track: (event: Pick<TelemetryEvent, 'name'> & Partial<TelemetryEvent>) => Promise<void>;
  readonly now: () => number;
  /** Resolves once the page has been drawn: the run starts only after the rows show it. */
  readonly afterPaint?: () => Promise<void>;
}

export interface EnvCheckView {
  readonly page: EnvCheckPageState;
  readonly diagnosis: CallState<readonly Diagnosis[]>;
  /** The check outcomes the shown diagnosis was made from; a later change makes it out of date. */
  readonly diagnosedWith: DiagnosisBasis | null;
}

/**
 * A visit starts with a full run, so the page shows every row running from its first frame:
 * the run is under way from the click that led here, even while the progress subscription is
 * still being made.
 */
const visitStart = (): EnvCheckPageState => reducePageState(initialPageState(), { type: 'full_started' });

export function createEnvCheckController(deps: EnvCheckDeps) {
  const store = createStore<EnvCheckView>({ page: visitStart(), diagnosis: IDLE, diagnosedWith: null });
  const dispatch = (event: PageEvent) => store.setState((s) => ({ page: reducePageState(s.page, event) }));
  const diagnosisCall = createCallTracker<readonly Diagnosis[]>((diagnosis) => store.setState({ diagnosis }));

  // Only the answer of the latest full run of the current visit is applied.
  let runNumber = 0;
  let visit = 0;
  let shown = false;
  let stopListening: Unlisten | null = null;

  const onProgress = (payload: unknown) => {
    if (shown && isCheckResult(payload)) dispatch({ type: 'progress', result: payload });
  };

  /** Subscribes first, so that no progress event of the run is missed, then runs every check. */
  function enter(): void {
    const thisVisit = ++visit;
    shown = true;
    diagnosisCall.setShown(true);
    store.setState({ page: visitStart(), diagnosis: IDLE, diagnosedWith: null });
    const stillHere = () => shown && thisVisit === visit;
    deps
      .listen(PROGRESS_EVENT, onProgress)
      .then(
        (stop) => {
          if (stillHere()) stopListening = stop;
          else stop();
        },
        () => {
          // Without the subscription the rows fill only when the whole run answers.
        },
      )
      .then(() => (deps.afterPaint ? deps.afterPaint() : undefined))
      .then(() => {
        if (stillHere()) void fullRun();
      });
  }

  /** The page went away: no more events, and every run in flight is outdated. */
  function leave(): void {
    shown = false;
    runNumber += 1;
    diagnosisCall.setShown(false);
    stopListening?.();
    stopListening = null;
  }

  async function fullRun(): Promise<void> {
    const mine = ++runNumber;
    const startedAt = deps.now();
    diagnosisCall.reset();
    dispatch({ type: 'full_started' });
    try {
      const snapshot = await deps.invoke('run_env_checks');
      if (!shown || mine !== runNumber) return;
      dispatch({ type: 'full_answered', snapshot });
      deps.setSnapshot(snapshot);
      deps
        .track({
          name: 'step_result',
          step: 'env_check',
          status: relevantStatus(snapshot, deps.relevantIds()),
          durationMs: Math.round(deps.now() - startedAt),
        })
        .catch(() => {
          // Telemetry never gets in the user's way.
        });
    } catch (failure) {
      if (!shown || mine !== runNumber) return;
      dispatch({ type: 'full_failed', error: normaliseError(failure) });
    }
  }

  /** Single re-runs are not numbered: each answer is newer news about that one check. */
  async function rerun(id: string): Promise<void> {
    dispatch({ type: 'single_started', id });
    try {
      const result = await deps.invoke('run_env_check', { id });
      dispatch({ type: 'single_answered', result });
      const merged = mergeCheckResult(deps.getSnapshot(), result);
      if (merged !== null) deps.setSnapshot(merged);
    } catch (failure) {
      dispatch({ type: 'single_failed', id, error: normaliseError(failure) });
    }
  }

  function diagnose(): Promise<readonly Diagnosis[] | undefined> {
    const symptoms = missingToolSymptoms(store.getState().page, deps.relevantIds());
    const request: DiagnoseRequest = { symptoms, snapshot: deps.getSnapshot() };
    const basis = diagnosisBasis(store.getState().page.results);
    return diagnosisCall.run(() => deps.invoke('diagnose', { request }), {
      onSuccess: () => store.setState({ diagnosedWith: basis }),
    });
  }

  return {
    store,
    enter,
    leave,
    fullRun,
    rerun,
    diagnose,
  };
}

export type EnvCheckController = ReturnType<typeof createEnvCheckController>;

/** The status telemetry reports: that of the rows the user saw, not of hidden checks. */
export function relevantStatus(snapshot: EnvSnapshot, relevantIds: readonly string[]) {
  return worstStatus(snapshot.checks.filter((check) => relevantIds.includes(check.id)).map((check) => check.status));
}
