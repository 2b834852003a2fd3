import { useEffect, useState } from 'react';
import { envCleanupActionLabel, envVarSourceLabel, useT } from '../i18n';
import type { NormalisedError } from '../lib/errors';
import type { EnvCleanupItem, EnvCleanupPlan } from '../lib/remediation';
import { call } from '../lib/commands';
import { useCall } from '../lib/useCall';
import { Button } from './Button';
import { Callout } from './Callout';
import { ConfirmDialog } from './ConfirmDialog';
import { HelpLink } from './HelpLink';

/**
 * The user confirms the removal of exactly these values, so they are shown when the dialog
 * opens; the toggle hides them for anyone looking over the user's shoulder.
 */
export const VALUES_SHOWN_WHEN_OPENED = true;

export interface EnvCleanupDialogProps {
  readonly names: readonly string[];
  /** The apply call is running; the fix-action bar owns it so that its answer is never lost. */
  readonly applying: boolean;
  readonly onConfirm: (plan: EnvCleanupPlan) => void;
  readonly onPlanFailed: (error: NormalisedError) => void;
  readonly onCancel: () => void;
}

/** Lists every place a variable is set, with its value, before anything is removed. */
export function EnvCleanupDialog({ names, applying, onConfirm, onPlanFailed, onCancel }: EnvCleanupDialogProps) {
  const t = useT();
  const planCall = useCall<EnvCleanupPlan>();
  const { run } = planCall;

  useEffect(() => {
    void run(() => call('plan_env_cleanup', { names }), { onError: onPlanFailed });
    // Planned once per opening; the bar mounts a new dialog for every opening.
  }, [run]);

  const plan = planCall.data;
  // Offer only what can be done: with nothing removable the dialog explains why, and Confirm stays off.
  const nothingToDo = plan !== null && !plan.items.some((item) => item.action !== 'none');
  return (
    <ConfirmDialog
      open
      destructive
      title={t('remediate.env.title')}
      description={t('remediate.env.description')}
      confirmLabel={plan?.requiresAdmin ? t('remediate.env.confirmAdmin') : t('remediate.env.confirm')}
      busy={plan === null || applying}
      confirmDisabled={nothingToDo}
      onConfirm={() => plan && !nothingToDo && onConfirm(plan)}
      onCancel={onCancel}
    >
      {plan === null ? <p>{t('remediate.env.planning')}</p> : <CleanupPlanBody plan={plan} />}
    </ConfirmDialog>
  );
}

function CleanupPlanBody({ plan }: { readonly plan: EnvCleanupPlan }) {
  const t = useT();
  const [valuesShown, setValuesShown] = useState(VALUES_SHOWN_WHEN_OPENED);
  const nothingRemovable = plan.items.length > 0 && plan.items.every((item) => item.action === 'none');
  return (
    <div className="stack">
      {plan.requiresAdmin && <Callout variant="warning">{t('remediate.env.adminWarning')}</Callout>}
      {plan.items.length === 0 ? (
        <p>{t('remediate.env.empty')}</p>
      ) : (
        <>
          <p className="field-hint">{t('remediate.env.valuesShownNote')}</p>
          <div>
            <Button size="sm" variant="secondary" aria-pressed={!valuesShown} onClick={() => setValuesShown((v) => !v)}>
              {valuesShown ? t('remediate.env.hideValues') : t('remediate.env.showValues')}
            </Button>
          </div>
          <ul className="cleanup-list">
            {plan.items.map((item, i) => (
              <CleanupItem key={i} item={item} valuesShown={valuesShown} />
            ))}
          </ul>
        </>
      )}
      {nothingRemovable && <Callout variant="info">{t('remediate.env.action.none')}</Callout>}
      <HelpLink sectionId="one-click">{t('remediate.helpLink')}</HelpLink>
    </div>
  );
}

function CleanupItem({ item, valuesShown }: { readonly item: EnvCleanupItem; readonly valuesShown: boolean }) {
  const t = useT();
  const hidden = t('remediate.env.hidden');
  const inert = item.action === 'none';
  return (
    <li className={inert ? 'cleanup-item muted' : 'cleanup-item'} data-env-name={item.name}>
      <div className="mono cleanup-name">{item.name}</div>
      <div className="cleanup-source">
        {envVarSourceLabel(item.source.kind)}
        {item.source.location && (
          <>
            {' · '}
            <span className="mono">{item.source.location}</span>
          </>
        )}
      </div>
      <dl className="cleanup-fields">
        {item.value !== null && (
          <Field label={t('remediate.env.columns.value')} mono={valuesShown}>
            {valuesShown ? item.value : hidden}
          </Field>
        )}
        {item.line !== null && (
          <Field label={t('remediate.env.columns.line')} mono={valuesShown}>
            {valuesShown ? item.line : hidden}
          </Field>
        )}
        <Field label={t('remediate.env.columns.action')} muted={inert}>
          {envCleanupActionLabel(item.action)}
        </Field>
        {item.displayCommand !== '' && (
          <Field label={t('remediate.env.columns.command')} mono>
            {item.displayCommand}
          </Field>
        )}
      </dl>
    </li>
  );
}

function Field(props: { readonly label: string; readonly mono?: boolean; readonly muted?: boolean; readonly children: string }) {
  const classes = ['selectable', props.mono ? 'mono' : '', props.muted ? 'muted' : ''].filter(Boolean).join(' ');
  return (
    <div className="kv-row">
      <dt>{props.label}</dt>
      <dd className={classes}>{props.children}</dd>
    </div>
  );
}
