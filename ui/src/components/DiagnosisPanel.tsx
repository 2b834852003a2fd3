import { useId, type ReactNode } from 'react';
import {
  diagnosisChecklistItem,
  diagnosisExplanation,
  diagnosisParamLabel,
  diagnosisTitle,
  severityLabel,
  useT,
} from '../i18n';
import { diagnosisHelpPage, severityBadgeStatus, sortDiagnoses, type Diagnosis } from '../lib/diagnoses';
import { Button } from './Button';
import { Callout } from './Callout';
import { FixActionBar } from './FixActionBar';
import { HelpLink } from './HelpLink';
import { DiagnosisIcon } from './icons';
import { KeyValueList } from './KeyValueList';
import { ReportFooter } from './ReportFooter';
import { StatusBadge } from './StatusBadge';

export interface DiagnosisPanelProps {
  readonly diagnoses: readonly Diagnosis[];
  /** Given to every card's fix-action bar. */
  readonly onRerun?: () => void;
  readonly headerActions?: ReactNode;
  readonly note?: ReactNode;
  readonly title?: ReactNode;
  readonly id?: string;
  /** Replaces the report actions under the list. */
  readonly footer?: ReactNode;
  /**
   * Given once a check result changed after the diagnosis was made: the cards may describe a
   * problem already fixed, so the panel says so first and offers to run the diagnosis again.
   */
  readonly outdated?: { readonly rerunLabel: ReactNode; readonly loading?: boolean; readonly onRerun: () => void };
}

/** Likely causes as cards, the most serious first. */
export function DiagnosisPanel({ diagnoses, onRerun, headerActions, note, title, id, footer, outdated }: DiagnosisPanelProps) {
  const t = useT();
  const titleId = useId();
  const sorted = sortDiagnoses(diagnoses);
  return (
    <section id={id} className="card diagnosis-panel" aria-labelledby={titleId} data-outdated={outdated ? 'true' : undefined}>
      <header className="card-head">
        <div>
          <h2 id={titleId} className="card-title with-icon">
            <DiagnosisIcon size={18} />
            {title ?? t('diagnose:panel.title')}
          </h2>
          <p className="card-description">{t('diagnose:panel.description')}</p>
        </div>
        {headerActions && <div className="card-actions">{headerActions}</div>}
      </header>
      <div className="card-body">
        {outdated && (
          <Callout
            variant="warning"
            className="diagnosis-outdated"
            actions={
              <Button size="sm" variant="primary" loading={outdated.loading} onClick={outdated.onRerun}>
                {outdated.rerunLabel}
              </Button>
            }
          >
            {t('diagnose:panel.outdated')}
          </Callout>
        )}
        {note && <p className="field-hint">{note}</p>}
        {sorted.length === 0 ? (
          <p>{t('diagnose:panel.empty')}</p>
        ) : (
          <>
            <p>{t('diagnose:panel.count', { count: sorted.length })}</p>
            <ol className="diagnosis-list">
              {sorted.map((diagnosis, i) => (
                <li key={`${diagnosis.ruleId}-${i}`}>
                  <DiagnosisCard diagnosis={diagnosis} onRerun={onRerun} />
                </li>
              ))}
            </ol>
          </>
        )}
        {footer ?? <ReportFooter diagnoses={sorted} />}
      </div>
    </section>
  );
}

export function DiagnosisCard({ diagnosis, onRerun }: { readonly diagnosis: Diagnosis; readonly onRerun?: () => void }) {
  const t = useT();
  const { code, params, checklist, actions } = diagnosis;
  const titleId = useId();
  const paramRows = Object.entries(params).map(([name, value]) => ({
    label: diagnosisParamLabel(name),
    value: String(value),
    mono: true,
  }));
  return (
    <article className="diagnosis-card" aria-labelledby={titleId} data-rule-id={diagnosis.ruleId}>
      <div className="diagnosis-head">
        <StatusBadge status={severityBadgeStatus(diagnosis.severity)} label={severityLabel(diagnosis.severity)} />
        <span className="mono small">{t('diagnose:panel.ruleLabel', { ruleId: diagnosis.ruleId })}</span>
      </div>
      <h3 id={titleId} className="diagnosis-title">
        {diagnosisTitle(code, params)}
      </h3>
      <p className="pre-line">{diagnosisExplanation(code, params)}</p>
      {checklist.length > 0 && (
        <>
          <h4 className="diagnosis-subhead">{t('diagnose:panel.checklist')}</h4>
          <ol className="diagnosis-checklist">
            {checklist.map((item) => (
              <li key={item}>{diagnosisChecklistItem(code, item, params)}</li>
            ))}
          </ol>
        </>
      )}
      {paramRows.length > 0 && (
        <>
          <h4 className="diagnosis-subhead">{t('diagnose:panel.details')}</h4>
          <KeyValueList items={paramRows} />
        </>
      )}
      {actions.length > 0 && <FixActionBar fixes={actions} onRerun={onRerun} />}
      <HelpLink sectionId={diagnosisHelpPage(code)}>{t('actions.learnMore')}</HelpLink>
    </article>
  );
}
