import { backendDetail, listText, useT } from '../i18n';
import { failedEntry, removedEntry, type RemediationOutcome } from '../lib/remediation';
import { Callout } from './Callout';

/** What the last one-click repair did, and the reminder that only new terminals see it. */
export function RemediationOutcomeCallout({ outcome }: { readonly outcome: RemediationOutcome }) {
  const t = useT();
  const restart = <p className="emphasis">{t('remediate.restartTerminals')}</p>;

  if (outcome.kind === 'path') {
    const { dir, result } = outcome;
    return (
      <Callout variant="success" title={t('remediate.path.result.title')}>
        <p>
          {result.changed
            ? t('remediate.path.result.changed', { dir, location: result.location })
            : t('remediate.path.result.unchanged', { dir, location: result.location })}
        </p>
        {result.backupPath && <p className="selectable">{t('remediate.path.result.backup', { path: result.backupPath })}</p>}
        {restart}
      </Callout>
    );
  }

  if (outcome.kind === 'ca') {
    const { result } = outcome;
    const values = { names: listText(outcome.variables), path: outcome.file, location: result.location };
    return (
      <Callout variant="success" title={t('remediate.ca.result.title')}>
        <p>{result.changed ? t('remediate.ca.result.changed', values) : t('remediate.ca.result.unchanged', values)}</p>
        {result.backupPath && <p className="selectable">{t('remediate.ca.result.backup', { path: result.backupPath })}</p>}
        {/* The assistant itself reads the variables only when it starts. */}
        <p className="emphasis">{t('remediate.ca.restart')}</p>
      </Callout>
    );
  }

  const { removed, failed, backups } = outcome.result;
  const removedLabels = removed.map(removedEntry).map((entry) =>
    entry.alreadyRemoved ? t('remediate.env.result.alreadyRemoved', { label: entry.label }) : entry.label,
  );
  const failures = failed.map(failedEntry);
  return (
    <Callout variant={failed.length > 0 ? 'warning' : 'success'} title={t('remediate.env.result.title')}>
      <p>
        {removed.length > 0
          ? t('remediate.env.result.removed', { names: listText(removedLabels) })
          : t('remediate.env.result.none')}
      </p>
      {failures.length > 0 && (
        <>
          <p>{t('remediate.env.result.failed', { names: listText(failures.map((f) => f.label)) })}</p>
          <ul className="plain-list">
            {failures.map((failure, i) => (
              <li key={i}>
                {t('remediate.env.result.reason', {
                  label: failure.label,
                  message: failure.reasonKey ? t(failure.reasonKey) : backendDetail(failure.detail),
                })}
              </li>
            ))}
          </ul>
        </>
      )}
      {backups.length > 0 && <p className="selectable">{t('remediate.env.result.backups', { paths: listText(backups) })}</p>}
      {restart}
    </Callout>
  );
}
