import { useId, useRef, useState, type KeyboardEvent } from 'react';
import { listText, useT } from '../i18n';
import { call } from '../lib/commands';
import { diagnosisHelpPage } from '../lib/diagnoses';
import type { CaFilePlan } from '../lib/remediation';
import { useCall } from '../lib/useCall';
import { Button } from './Button';
import { Callout } from './Callout';
import { ConfirmDialog } from './ConfirmDialog';
import { CopyField } from './CopyField';
import { ErrorBox } from './ErrorBox';
import { HelpLink } from './HelpLink';
import { KeyValueList } from './KeyValueList';

export interface CaFileDialogProps {
  /** The apply call is running; the fix-action bar owns it so that its answer is never lost. */
  readonly applying: boolean;
  readonly onConfirm: (plan: CaFilePlan) => void;
  readonly onCancel: () => void;
}

const NO_ASSIST = { autoComplete: 'off', autoCorrect: 'off', autoCapitalize: 'off', spellCheck: false } as const;

/**
 * Asks for the certificate file IT gave the user, then shows what pointing the tools at it will
 * write. Unlike the other repairs it cannot plan on opening, and a refused path stays here,
 * beside the field, to be corrected.
 */
export function CaFileDialog({ applying, onConfirm, onCancel }: CaFileDialogProps) {
  const t = useT();
  const [file, setFile] = useState('');
  // The path the latest plan was asked for: a plan is shown, and can be confirmed, only while
  // the field still holds that path.
  const [asked, setAsked] = useState<string | null>(null);
  const planCall = useCall<CaFilePlan>();
  const field = useRef<HTMLInputElement>(null);
  const fieldId = useId();
  const hintId = useId();
  const errorId = useId();

  const path = file.trim();
  // A refusal stays in view while the path is corrected; the next request clears it.
  const error = planCall.error;
  const plan = asked === path && !planCall.loading && planCall.error === null ? planCall.data : null;

  const askForPlan = () => {
    if (path === '' || applying) return;
    setAsked(path);
    void planCall.run(() => call('plan_ca_file', { file: path }), { onError: () => field.current?.focus() });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    // Enter that ends an input-method composition only confirms the typed characters.
    if (event.key !== 'Enter' || event.nativeEvent.isComposing) return;
    event.preventDefault();
    askForPlan();
  };

  return (
    <ConfirmDialog
      open
      title={t('remediate.ca.title')}
      description={t('remediate.ca.description')}
      confirmLabel={t('remediate.ca.confirm')}
      busy={applying}
      confirmDisabled={plan === null}
      onConfirm={() => plan && onConfirm(plan)}
      onCancel={onCancel}
    >
      <div className="stack">
        <div>
          <label className="field-label" htmlFor={fieldId}>
            {t('remediate.ca.fileLabel')}
          </label>
          <input
            ref={field}
            id={fieldId}
            className="text-input mono"
            value={file}
            readOnly={applying}
            aria-describedby={error ? `${hintId} ${errorId}` : hintId}
            aria-invalid={error ? true : undefined}
            data-autofocus
            onChange={(e) => setFile(e.target.value)}
            onKeyDown={onKeyDown}
            {...NO_ASSIST}
          />
          <p id={hintId} className="field-hint">
            {t('remediate.ca.fileHint')}
          </p>
        </div>
        <div className="button-row">
          <Button size="sm" variant="secondary" disabled={path === '' || applying} loading={planCall.loading} onClick={askForPlan}>
            {t('remediate.ca.showPlan')}
          </Button>
        </div>
        <div id={errorId}>
          <ErrorBox error={error} title={t('remediate.ca.planFailed')} />
        </div>
        {plan && <CaPlanBody plan={plan} />}
        <HelpLink sectionId={diagnosisHelpPage('network.tls_untrusted')} />
      </div>
    </ConfirmDialog>
  );
}

function CaPlanBody({ plan }: { readonly plan: CaFilePlan }) {
  const t = useT();
  return (
    <div className="stack">
      {plan.alreadyPresent && <Callout variant="info">{t('remediate.ca.alreadyPresent')}</Callout>}
      <KeyValueList
        items={[
          { label: t('remediate.ca.file'), value: plan.file, mono: true },
          { label: t('remediate.ca.variables'), value: listText(plan.variables), mono: true },
          { label: t('remediate.ca.location'), value: plan.location, mono: true },
        ]}
      />
      <CopyField label={t('remediate.ca.command')} value={plan.displayCommand} />
      {plan.createsBackup && <p className="field-hint">{t('remediate.ca.backupNote')}</p>}
      <p className="field-hint">{t('remediate.ca.checksStayOn')}</p>
      <p className="emphasis">{t('remediate.ca.restart')}</p>
    </div>
  );
}
