import { createStore, useStore } from '../lib/store';
import { RAIL_STEPS, foldStep, isStepId, stepIndex, type RailStep, type StepId, type ToolId } from '../lib/steps';
import type { EnvSnapshot, VerifyResult } from '../lib/types';

export interface WizardState {
  readonly step: RailStep;
  readonly furthestStep: RailStep;
  /** In the order the user ticked them. */
  readonly selectedTools: readonly ToolId[];
  readonly telemetryOptIn: boolean;
  readonly snapshot: EnvSnapshot | null;
  readonly verifyResults: Readonly<Partial<Record<ToolId, VerifyResult>>>;
  readonly helpOpen: boolean;
  readonly helpSectionId: string | null;
  /** Counts requests to open help, so asking for the same section again still moves the drawer. */
  readonly helpRequestId: number;
  /** Set while an installation or download runs. */
  readonly navigationLocked: boolean;
}

export function initialWizardState(): WizardState {
  return {
    step: 'welcome',
    furthestStep: 'welcome',
    selectedTools: ['codex', 'claude-code'],
    telemetryOptIn: false,
    snapshot: null,
    verifyResults: {},
    helpOpen: false,
    helpSectionId: null,
    helpRequestId: 0,
    navigationLocked: false,
  };
}

export function createWizardStore() {
  const store = createStore<WizardState>(initialWizardState());
  const { setState } = store;

  const goTo = (step: StepId): void => {
    // Step ids also come from backend fixes and help links; an unknown one is ignored.
    if (!isStepId(step)) return;
    const target = foldStep(step);
    setState((s) => ({
      step: target,
      furthestStep: stepIndex(target) > stepIndex(s.furthestStep) ? target : s.furthestStep,
    }));
  };

  return {
    ...store,
    goTo,
    next(): void {
      const index = Math.min(stepIndex(store.getState().step) + 1, RAIL_STEPS.length - 1);
      goTo(RAIL_STEPS[index]);
    },
    back(): void {
      const index = Math.max(stepIndex(store.getState().step) - 1, 0);
      setState({ step: RAIL_STEPS[index] });
    },
    setSelectedTools: (selectedTools: readonly ToolId[]) => setState({ selectedTools: [...selectedTools] }),
    setTelemetryOptIn: (telemetryOptIn: boolean) => setState({ telemetryOptIn }),
    setSnapshot: (snapshot: EnvSnapshot | null) => setState({ snapshot }),
    setVerifyResult: (tool: ToolId, result: VerifyResult) =>
      setState((s) => ({ verifyResults: { ...s.verifyResults, [tool]: result } })),
    openHelp: (sectionId: string | null = null) =>
      setState((s) => ({ helpOpen: true, helpSectionId: sectionId, helpRequestId: s.helpRequestId + 1 })),
    closeHelp: () => setState({ helpOpen: false }),
    setNavigationLocked: (navigationLocked: boolean) => setState({ navigationLocked }),
    reset: () => setState(initialWizardState()),
  };
}

export type WizardStore = ReturnType<typeof createWizardStore>;

export const wizardStore = createWizardStore();

export function useWizard<T>(select: (state: WizardState) => T): T {
  return useStore(wizardStore, select);
}
