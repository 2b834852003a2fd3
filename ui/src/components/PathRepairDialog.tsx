import { useEffect } from 'react';
import { useT } from '../i18n';
import type { NormalisedError } from '../lib/errors';
import type { PathRepairPlan } from '../lib/remediation';
import { call } from '../lib/commands';
import { useCall } from '../lib/useCall';
import { Callout } from './Callout';
import { ConfirmDialog } from './ConfirmDialog';
import { CopyField } from './CopyField';
import { HelpLink } from './HelpLink';
import { KeyValueList } from './KeyValueList';

export interface PathRepairDialogProps {
  readonly dir: string;
  /** The apply call is running; the fix-action bar owns it so that its answer is never lost. */
  readonly applying: boolean;
  readonly onConfirm: (plan: PathRepairPlan) => void;
  readonly onPlanFailed: (error: NormalisedError) => void;
  readonly onCancel: () => void;
}

/** Shows what adding a folder to PATH will change; plans when it opens. */
export function PathRepairDialog({ dir, applying, onConfirm, onPlanFailed, onCancel }: PathRepairDialogProps) {
  const t = useT();
  const planCall = useCall<PathRepairPlan>();
  const { run } = planCall;

  useEffect(() => {
    void run(() => call('plan_path_repair', { dir }), { onError: onPlanFailed });
    // Planned once per opening; the bar mounts a new dialog for every opening.
  }, [run]);

  const plan = planCall.data;
  return (
    <ConfirmDialog
      open
      title={t('remediate.path.title')}
      description={t('remediate.path.description')}
      confirmLabel={t('remediate.path.confirm')}
      busy={plan === null || applying}
      onConfirm={() => plan && onConfirm(plan)}
      onCancel={onCancel}
    >
      {plan === null ? <p>{t('remediate.path.planning')}</p> : <PathPlanBody plan={plan} />}
    </ConfirmDialog>
  );
}

function PathPlanBody({ plan }: { readonly plan: PathRepairPlan }) {
  const t = useT();
  return (
    <div className="stack">
      {plan.alreadyPresent && <Callout variant="info">{t('remediate.path.alreadyPresent')}</Callout>}
      <KeyValueList
        items={[
          { label: t('remediate.path.dir'), value: plan.dir, mono: true },
          { label: t('remediate.path.location'), value: plan.location, mono: true },
        ]}
      />
      <CopyField label={t('remediate.path.command')} value={plan.displayCommand} />
      {plan.createsBackup && (
        <p className="field-hint">
          {t(plan.platform === 'windows' ? 'remediate.path.backupNoteRegistry' : 'remediate.path.backupNote')}
        </p>
      )}
      <HelpLink sectionId="one-click">{t('remediate.helpLink')}</HelpLink>
    </div>
  );
}
