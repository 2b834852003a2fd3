import { useState } from 'react';
import { envVarSourceLabel, useLanguage, useT } from '../../i18n';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { KeyValueList } from '../../components/KeyValueList';
import type { EnvSnapshot, EnvVarFinding } from '../../lib/checks';
import { formatLocalDateTime } from '../../lib/format';

/** A variable is set when this program has it or some source sets it. */
export const isSet = (finding: EnvVarFinding) => finding.presentInSession || finding.sources.length > 0;

/**
 * Where each inspected variable is set; values only ever in the masked form the backend sent.
 * Most watched variables are set nowhere, so those fold into one line the user can open; the set
 * ones (every conflict among them) come first.
 */
export function EnvVarsCard({ findings }: { readonly findings: readonly EnvVarFinding[] }) {
  const t = useT();
  const [unsetOpen, setUnsetOpen] = useState(false);
  if (findings.length === 0) return null;
  const set = findings.filter(isSet);
  const unset = findings.filter((finding) => !isSet(finding));
  return (
    <Card title={t('checks:envVars.title')} description={t('checks:envVars.intro')}>
      {set.length > 0 && (
        <ul className="env-var-list">
          {set.map((finding) => (
            <EnvVarEntry key={finding.name} finding={finding} />
          ))}
        </ul>
      )}
      {unset.length > 0 && (
        <div className="env-var-unset">
          <Button size="sm" variant="ghost" aria-expanded={unsetOpen} onClick={() => setUnsetOpen((open) => !open)}>
            {t('checks:envVars.unsetSummary', { count: unset.length })}
          </Button>
          {unsetOpen && (
            <ul className="env-var-list">
              {unset.map((finding) => (
                <EnvVarEntry key={finding.name} finding={finding} />
              ))}
            </ul>
          )}
        </div>
      )}
    </Card>
  );
}

function EnvVarEntry({ finding }: { readonly finding: EnvVarFinding }) {
  const t = useT();
  const session = t('checks:envVars.sessionState', {
    label: t('checks:envVars.session'),
    status: t(finding.presentInSession ? 'checks:envVars.present' : 'checks:envVars.absent'),
  });
  return (
    <li className="env-var-entry" data-env-name={finding.name}>
      <div className="env-var-head">
        <span className="mono env-var-name">{finding.name}</span>
        <span className={finding.presentInSession ? 'pill pill-warning' : 'pill'}>{session}</span>
      </div>
      <KeyValueList
        items={[
          { label: t('checks:envVars.value'), value: finding.valueMasked ?? '—', mono: true },
          { label: t('checks:envVars.sources'), value: <SourceList finding={finding} /> },
        ]}
      />
    </li>
  );
}

function SourceList({ finding }: { readonly finding: EnvVarFinding }) {
  const t = useT();
  if (finding.sources.length === 0) return <>{t('checks:envVars.noSources')}</>;
  return (
    <ul className="plain-list">
      {finding.sources.map((source, i) => (
        <li key={i}>
          {envVarSourceLabel(source.kind)}
          {source.location && (
            <>
              {' · '}
              <span className="mono">{source.location}</span>
            </>
          )}
        </li>
      ))}
    </ul>
  );
}

export function SystemCard({ snapshot }: { readonly snapshot: EnvSnapshot }) {
  const t = useT();
  const language = useLanguage();
  const { os } = snapshot;
  return (
    <Card title={t('checks:screen.system')}>
      <KeyValueList
        columns={2}
        items={[
          { label: t('checks:screen.systemItems.platform'), value: os.platform, mono: true },
          { label: t('checks:screen.systemItems.version'), value: os.version, mono: true },
          { label: t('checks:screen.systemItems.arch'), value: os.arch, mono: true },
          { label: t('checks:screen.systemItems.shell'), value: os.shell || '—' },
          { label: t('checks:screen.systemItems.generatedAt'), value: formatLocalDateTime(snapshot.generatedAt, language) },
        ]}
      />
    </Card>
  );
}
