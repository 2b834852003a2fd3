import { envVarSourceLabel, useLanguage, useT } from '../../i18n';
import { Card } from '../../components/Card';
import { KeyValueList } from '../../components/KeyValueList';
import type { EnvSnapshot, EnvVarFinding } from '../../lib/checks';
import { formatLocalDateTime } from '../../lib/format';

/** Where each inspected variable is set; values only ever in the masked form the backend sent. */
export function EnvVarsCard({ findings }: { readonly findings: readonly EnvVarFinding[] }) {
  const t = useT();
  if (findings.length === 0) return null;
  return (
    <Card title={t('checks:envVars.title')} description={t('checks:envVars.intro')}>
      <ul className="env-var-list">
        {findings.map((finding) => (
          <EnvVarEntry key={finding.name} finding={finding} />
        ))}
      </ul>
    </Card>
  );
}

function EnvVarEntry({ finding }: { readonly finding: EnvVarFinding }) {
  const t = useT();
  const session = `${t('checks:envVars.session')}: ${t(finding.presentInSession ? 'checks:envVars.present' : 'checks:envVars.absent')}`;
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
