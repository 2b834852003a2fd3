import { useT } from '../i18n';
import type { RemediationOutcome } from '../lib/remediation';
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

  const { removed, failed, backups } = outcome.result;
  return (
    <Callout variant={failed.length > 0 ? 'warning' : 'success'} title={t('remediate.env.result.title')}>
      <p>
        {removed.length > 0
          ? t('remediate.env.result.removed', { names: removed.join(', ') })
          : t('remediate.env.result.none')}
      </p>
      {failed.length > 0 && <p>{t('remediate.env.result.failed', { names: failed.join(', ') })}</p>}
      {backups.length > 0 && <p className="selectable">{t('remediate.env.result.backups', { paths: backups.join(', ') })}</p>}
      {restart}
    </Callout>
  );
}
