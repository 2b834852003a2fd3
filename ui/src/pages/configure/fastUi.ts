// The Zuroz Ader EV card's calls and job: status on entry, a plan per chosen action, the
// confirmed start, and the job's lines and outcome. Events of jobs this card did not start are
// ignored; answers that arrive after the card was left are dropped.
import { createCallTracker, IDLE, type CallState } from '../../lib/callTracker';
import { createStore } from '../../lib/store';
import type { Call } from '../../lib/commands';
import type { FastUiAction, FastUiDone, FastUiOutput, FastUiPlan, FastUiStatus } from '../../lib/fastUi';
import type { EventCallback, Unlisten } from '../../lib/transport';
import type { LogLine } from '../../lib/types';

/** The card's buttons, in the order shown. */
export const FAST_UI_ACTIONS: readonly FastUiAction[] = ['install', 'verify', 'restore'];

export interface FastUiView {
  readonly status: CallState<FastUiStatus>;
  readonly plan: CallState<FastUiPlan>;
  readonly start: CallState<{ readonly jobId: string }>;
  /** The action whose plan is being fetched or confirmed; the dialog shows while its plan is here. */
  readonly chosen: FastUiAction | null;
  readonly running: boolean;
  readonly lines: readonly LogLine[];
  readonly result: FastUiDone | null;
}

export interface FastUiDeps {
  readonly invoke: Call;
  readonly listen: <T>(event: string, callback: EventCallback<T>) => Promise<Unlisten>;
}

/** Which buttons can be pressed now. */
export function actionEnabled(action: FastUiAction, status: FastUiStatus, running: boolean): boolean {
  if (running || !status.supported || !status.toolkitAvailable) return false;
  return action === 'install' ? status.codexAppFound : status.installed;
}

export function createFastUiController(deps: FastUiDeps) {
  const store = createStore<FastUiView>({
    status: IDLE,
    plan: IDLE,
    start: IDLE,
    chosen: null,
    running: false,
    lines: [],
    result: null,
  });
  const status = createCallTracker<FastUiStatus>((s) => store.setState({ status: s }));
  const plan = createCallTracker<FastUiPlan>((s) => store.setState({ plan: s }));
  const start = createCallTracker<{ jobId: string }>((s) => store.setState({ start: s }));
  const jobs = new Set<string>();
  // A short job can end before its start call answers: its events wait here until the id is known.
  let starting = false;
  let early: { readonly output?: FastUiOutput; readonly done?: FastUiDone }[] = [];
  let unlisten: Unlisten[] = [];
  let shown = false;

  const refresh = () => status.run(() => deps.invoke('codex_fast_ui_status'));

  const onOutput = (event: FastUiOutput) => {
    if (!jobs.has(event.jobId)) {
      if (starting) early.push({ output: event });
      return;
    }
    store.setState((s) => ({ lines: [...s.lines, { stream: event.stream, line: event.line }] }));
  };
  const onDone = (event: FastUiDone) => {
    if (!jobs.has(event.jobId)) {
      if (starting) early.push({ done: event });
      return;
    }
    store.setState({ running: false, result: event });
    void refresh();
  };

  return {
    store,

    async enter() {
      shown = true;
      for (const tracker of [status, plan, start]) tracker.setShown(true);
      const subscriptions = await Promise.all([
        deps.listen<FastUiOutput>('fastui://output', onOutput),
        deps.listen<FastUiDone>('fastui://done', onDone),
      ]);
      if (!shown) subscriptions.forEach((off) => off());
      else unlisten = subscriptions;
      await refresh();
    },

    leave() {
      shown = false;
      for (const tracker of [status, plan, start]) tracker.setShown(false);
      unlisten.forEach((off) => off());
      unlisten = [];
    },

    async choose(action: FastUiAction) {
      store.setState({ chosen: action, result: null });
      start.reset();
      const answer = await plan.run(() => deps.invoke('plan_codex_fast_ui', { action }));
      if (!answer) store.setState({ chosen: null });
    },

    cancelDialog() {
      store.setState({ chosen: null });
      plan.reset();
    },

    async confirm() {
      const chosenPlan = store.getState().plan.data;
      if (!chosenPlan) return;
      starting = true;
      early = [];
      const answer = await start
        .run(() => deps.invoke('start_codex_fast_ui', { plan: chosenPlan }))
        .finally(() => {
          starting = false;
        });
      store.setState({ chosen: null });
      plan.reset();
      const parked = early;
      early = [];
      if (answer) {
        jobs.add(answer.jobId);
        store.setState({ lines: [], result: null, running: true });
        for (const event of parked) {
          if (event.output) onOutput(event.output);
          if (event.done) onDone(event.done);
        }
      }
    },
  };
}

export type FastUiController = ReturnType<typeof createFastUiController>;
