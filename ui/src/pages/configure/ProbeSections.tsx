// The gateway and model-list verdicts of a connectivity test; the verify page shows the same.
import type { ReactNode } from 'react';
import { errorClassLabel, useT } from '../../i18n';
import { KeyValueList, type KeyValueItem } from '../../components/KeyValueList';
import { StatusBadge, type BadgeStatus } from '../../components/StatusBadge';
import { GlobeIcon } from '../../components/icons';
import { formatDuration } from '../../lib/format';
import type { GatewayCheck, ModelList } from '../../lib/probe';

/** A labelled block of outside text (already redacted), selectable for copying. */
export function TextBlock({ label, text }: { readonly label: string; readonly text: string }) {
  return (
    <div className="probe-message">
      <div className="field-label">{label}</div>
      <pre className="details-block selectable mono" tabIndex={0}>
        {text}
      </pre>
    </div>
  );
}

function ProbeSection(props: {
  readonly title: string;
  readonly status: BadgeStatus;
  readonly statusLabel: string;
  readonly items?: readonly KeyValueItem[];
  readonly message?: string | null;
  readonly kind: string;
  readonly note?: string;
}) {
  const t = useT();
  return (
    <section className="probe-section" data-probe={props.kind} data-status={props.status}>
      <header className="probe-section-head">
        <GlobeIcon size={16} />
        <h3 className="probe-section-title">{props.title}</h3>
        <StatusBadge status={props.status} label={props.statusLabel} />
      </header>
      {props.note && <p className="field-hint">{props.note}</p>}
      {props.items && <KeyValueList items={props.items} />}
      {props.message && <TextBlock label={t('verify:results.message')} text={props.message} />}
    </section>
  );
}

function timingRows(check: GatewayCheck, t: (key: string) => string): KeyValueItem[] {
  const rows: KeyValueItem[] = [];
  if (check.httpStatus !== null) rows.push({ label: t('verify:results.httpStatus'), value: String(check.httpStatus), mono: true });
  if (check.latencyMs !== null) rows.push({ label: t('verify:results.latency'), value: formatDuration(check.latencyMs) });
  return rows;
}

/** `kind`, `title` and `note` set apart a second probe shown beside the main one (the verify page's comparison). */
export function GatewaySection({ check, kind = 'gateway', title, note }: {
  readonly check: GatewayCheck | null;
  readonly kind?: string;
  readonly title?: string;
  readonly note?: string;
}) {
  const t = useT();
  const heading = title ?? t('verify:results.gateway');
  if (!check) return <ProbeSection kind={kind} title={heading} note={note} status="skipped" statusLabel={t('verify:results.gatewaySkipped')} />;
  const rows = timingRows(check, t);
  if (!check.ok && check.errorClass) rows.push({ label: t('verify:results.errorClass'), value: errorClassLabel(check.errorClass) });
  return (
    <ProbeSection
      kind={kind}
      title={heading}
      note={note}
      status={check.ok ? 'pass' : 'fail'}
      statusLabel={check.ok ? t('verify:results.gatewayOk') : t('verify:results.gatewayFail')}
      items={rows}
      message={check.message}
    />
  );
}

export function ModelListSection({ list }: { readonly list: ModelList }) {
  const t = useT();
  const check = list.gateway;
  const rows = timingRows(check, t);
  let problem: ReactNode = null;
  if (check.ok) rows.push({ label: t('verify:results.modelsCount'), value: String(list.models.length) });
  else if (check.errorClass) problem = errorClassLabel(check.errorClass);
  if (problem) rows.push({ label: t('verify:results.errorClass'), value: problem });
  return (
    <ProbeSection
      kind="models"
      title={t('verify:results.modelList')}
      status={check.ok ? 'pass' : 'fail'}
      statusLabel={check.ok ? t('verify:results.modelListOk') : t('verify:results.modelListFail')}
      items={rows}
      message={check.message}
    />
  );
}
