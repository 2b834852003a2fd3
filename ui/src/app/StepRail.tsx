import { useT } from '../i18n';
import { CheckIcon } from '../components/icons';
import { RAIL_STEPS, stepIndex, type RailStep } from '../lib/steps';
import { useWizard, wizardStore, type WizardState } from '../stores/wizard';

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
  const current = stepIndex(step);

  return (
    <nav className="step-rail">
      <ol>
        {RAIL_STEPS.map((entry, index) => {
          const isCurrent = entry === step;
          const done = index < current;
          return (
            <li key={entry}>
              <button
                type="button"
                className={['rail-entry', isCurrent ? 'current' : '', done ? 'done' : ''].join(' ')}
                aria-current={isCurrent ? 'step' : undefined}
                disabled={!railEntryEnabled(entry, { step, furthestStep, navigationLocked })}
                onClick={() => wizardStore.goTo(entry)}
              >
                <span className="rail-number" aria-hidden="true">
                  {done ? <CheckIcon size={14} /> : index + 1}
                </span>
                <span className="rail-label">{t(`steps.${entry}`)}</span>
              </button>
            </li>
          );
        })}
      </ol>
    </nav>
  );
}
