// Panels the task cards share: the plan, the job output, the re-check and the failure box.
import { useState, type ReactNode } from 'react';
import { checkResultMessage, installPlanText, mirrorName, useT } from '../../i18n';
import { Button } from '../../components/Button';
import { Callout } from '../../components/Callout';
import { CopyField } from '../../components/CopyField';
import { ErrorBox } from '../../components/ErrorBox';
import { ExternalLink } from '../../components/ExternalLink';
import { FixActionBar } from '../../components/FixActionBar';
import { LogView } from '../../components/LogView';
import { Spinner } from '../../components/Spinner';
import type { FixAction } from '../../lib/checks';
import type { NormalisedError } from '../../lib/errors';
import type { LogLine, Platform } from '../../lib/types';
import type { InstallPlan } from '../../lib/install';
import type { Recheck } from './model';

/** The npm guide on permission errors of global installs; a setting of the build. */
export const NPM_PERMISSIONS_DOC: string =
  (import.meta.env?.VITE_NPM_PERMISSIONS_DOC as string | undefined) ??
  'https://docs.npmjs.com/resolving-eacces-permissions-errors-when-installing-packages-globally';

export function PlanPanel({ plan, title, platform }: { readonly plan: InstallPlan; readonly title: string; readonly platform: Platform | undefined }) {
  const t = useT();
  return (
    <div className="install-plan" data-plan-code={plan.explanationCode}>
      <p>{installPlanText(plan.explanationCode, title)}</p>
      {plan.displayCommand.trim() !== '' && (
        <CopyField
          label={t('install:common.command')}
          value={plan.displayCommand}
          hint={t(plan.installerPath ? 'install:common.commandHintInstaller' : 'install:common.commandHint')}
        />
      )}
      {plan.installerSha256 && (
        // Which file the confirmation is about, by content: the name alone is not proof of it.
        <CopyField label={t('install:common.installerSha256')} value={plan.installerSha256} hint={t('install:common.installerSha256Hint')} />
      )}
      {plan.registry && (
        <p className="field-hint">
          {t('install:common.mirror')}: {mirrorName(plan.registry.id)} ({plan.registry.url}) · {t('install:common.mirrorHint')}
        </p>
      )}
      {plan.requiresAdmin && plan.installerPath && <Callout variant="info">{t('install:adminNote')}</Callout>}
      {plan.requiresAdmin && !plan.installerPath && <AdminGuidance platform={platform} />}
    </div>
  );
}

/**
 * npm's global folder is not writable. On Linux and macOS the folder in the user's home is the
 * sound way and comes first; running npm elevated stays the second choice, never the only one.
 */
function AdminGuidance({ platform }: { readonly platform: Platform | undefined }) {
  const t = useT();
  const windows = platform === 'windows';
  const prefix = (
    <li key="prefix">
      {t('install:common.requiresAdmin.optionPrefix')}
      <CopyField
        value={t(windows ? 'install:common.requiresAdmin.prefixCommandWindows' : 'install:common.requiresAdmin.prefixCommandUnix')}
        hint={t('install:common.requiresAdmin.prefixHint')}
      />
      <ExternalLink url={NPM_PERMISSIONS_DOC}>{t('install:common.requiresAdmin.docsLabel')}</ExternalLink>
    </li>
  );
  const elevated = <li key="elevated">{t('install:common.requiresAdmin.optionElevated')}</li>;
  return (
    <Callout variant="warning" title={t('install:common.requiresAdmin.title')} data-testid="requires-admin">
      <p>{t('install:common.requiresAdmin.body')}</p>
      <ol>{windows ? [elevated, prefix] : [prefix, elevated]}</ol>
    </Callout>
  );
}

/** A job that runs: its plan, the admin prompt hint, the live output and Cancel. */
export function RunningPanel({
  plan,
  title,
  platform,
  lines,
  cancelling,
  onCancel,
  adminHint = false,
}: {
  readonly plan: InstallPlan;
  readonly title: string;
  readonly platform: Platform | undefined;
  readonly lines: readonly LogLine[];
  readonly cancelling: boolean;
  readonly onCancel: () => void;
  readonly adminHint?: boolean;
}) {
  const t = useT();
  return (
    <>
      <PlanPanel plan={plan} title={title} platform={platform} />
      {adminHint && plan.requiresAdmin && <Callout variant="info">{t('install:oneClick.waitingForPrompt')}</Callout>}
      <OutputPanel lines={lines} open />
      <Button variant="danger" disabled={cancelling} loading={cancelling} onClick={onCancel}>
        {t('install:actions.cancel')}
      </Button>
    </>
  );
}

export function OutputPanel({ lines, open: startOpen }: { readonly lines: readonly LogLine[]; readonly open: boolean }) {
  const t = useT();
  const [open, setOpen] = useState(startOpen);
  const title = t('install:npm.outputTitle');
  if (startOpen) {
    return (
      <div className="install-output">
        <h3 className="field-label">{title}</h3>
        <LogView lines={lines} label={title} maxHeight={280} />
      </div>
    );
  }
  return (
    <div className="install-output">
      <Button size="sm" variant="ghost" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {t(open ? 'install:actions.hideOutput' : 'install:actions.showOutput')}
      </Button>
      {open && <LogView lines={lines} label={title} maxHeight={280} />}
    </div>
  );
}

export function RecheckButton({ recheck, onRecheck }: { readonly recheck: Recheck; readonly onRecheck: () => void }) {
  const t = useT();
  return (
    <Button size="sm" variant="primary" disabled={recheck.status === 'running'} onClick={onRecheck}>
      {t('install:actions.installedRecheck')}
    </Button>
  );
}

export function RecheckFeedback({
  recheck,
  passedKey,
  notPassedKey,
  onRecheck,
}: {
  readonly recheck: Recheck;
  readonly passedKey: string;
  readonly notPassedKey: string;
  readonly onRecheck: () => void;
}) {
  const t = useT();
  if (recheck.status === 'running') {
    return (
      <p className="with-icon">
        <Spinner size={14} /> {t('install:state.rechecking')}
      </p>
    );
  }
  if (recheck.status === 'failed') return <ErrorBox error={recheck.error} title={t('install:recheck.failed')} onRetry={onRecheck} />;
  const result = recheck.result;
  if (recheck.status !== 'done' || !result) return null;
  const passed = result.status === 'pass';
  const fixes = result.fixes.filter((fix: FixAction) => fix.kind !== 'install');
  return (
    <Callout variant={passed ? 'success' : 'warning'} data-recheck={passed ? 'pass' : 'fail'}>
      {t(passed ? passedKey : notPassedKey, { message: checkResultMessage(result) })}
      {!passed && <FixActionBar fixes={fixes} onRerun={onRecheck} />}
    </Callout>
  );
}

export function FailureBox({
  error,
  title,
  onRetry,
  retryLabel,
}: {
  readonly error: NormalisedError | null;
  readonly title: string;
  readonly onRetry: () => void;
  readonly retryLabel: ReactNode;
}) {
  if (error) return <ErrorBox error={error} title={title} onRetry={onRetry} retryLabel={retryLabel} />;
  return (
    <Callout
      variant="danger"
      title={title}
      actions={
        <Button size="sm" variant="secondary" onClick={onRetry}>
          {retryLabel}
        </Button>
      }
    />
  );
}
