import { useT } from '../i18n';
import { CheckIcon, WarningIcon } from '../components/icons';
import { RAIL_STEPS, stepIndex, type RailStep } from '../lib/steps';
import { allVerified } from '../pages/verify/rules';
import { useWizard, wizardStore, type WizardState } from '../stores/wizard';

/**
 * How a rail entry looks: a step behind the current one is done, except verification left with
 * a tool that did not pass ("finish anyway"), which keeps a warning instead of a tick.
 */
export function railEntryState(
  entry: RailStep,
  state: Pick<WizardState, 'step' | 'selectedTools' | 'verifyResults'>,
): 'current' | 'done' | 'attention' | 'ahead' {
  if (entry === state.step) return 'current';
  if (stepIndex(entry) > stepIndex(state.step)) return 'ahead';
  if (entry === 'verify' && !allVerified(state.selectedTools, state.verifyResults)) return 'attention';
  return 'done';
}

/** A rail entry is reachable up to the furthest step, and only the current one while locked. */
export function railEntryEnabled(entry: RailStep, state: Pick<WizardState, 'step' | 'furthestStep' | 'navigationLocked'>) {
  if (stepIndex(entry) > stepIndex(state.furthestStep)) return false;
  return !state.navigationLocked || entry === state.step;
}

export function StepRail() {
  const t = useT();
  const step = useWizard((s) => s.step);
  const furthestStep = useWizard((s) => s.furthestStep);
  const navigationLocked = useWizard((s) => s.navigationLocked);
  const selectedTools = useWizard((s) => s.selectedTools);
  const verifyResults = useWizard((s) => s.verifyResults);

  return (
    <nav className="step-rail">
      <ol>
        {RAIL_STEPS.map((entry, index) => {
          const look = railEntryState(entry, { step, selectedTools, verifyResults });
          return (
            <li key={entry}>
              <button
                type="button"
                className={['rail-entry', look === 'ahead' ? '' : look].join(' ')}
                data-rail={entry}
                aria-current={look === 'current' ? 'step' : undefined}
                disabled={!railEntryEnabled(entry, { step, furthestStep, navigationLocked })}
                onClick={() => wizardStore.goTo(entry)}
              >
                <span className="rail-number" aria-hidden="true">
                  {look === 'done' ? <CheckIcon size={14} /> : look === 'attention' ? <WarningIcon size={14} /> : index + 1}
                </span>
                <span className="rail-label">{t(`steps.${entry}`)}</span>
                {look === 'attention' && <span className="visually-hidden">{` (${t('done.railAttention')})`}</span>}
              </button>
            </li>
          );
        })}
      </ol>
    </nav>
  );
}
