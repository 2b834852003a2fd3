import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n';
import { useCopy } from '../lib/clipboard';
import type { Diagnosis } from '../lib/diagnoses';
import {
  browserDownload,
  buildReport,
  exportReport,
  IDLE_REPORT,
  runReportAction,
  type ExportOutcome,
  type ReportDeps,
  type ReportState,
} from '../lib/report';
import { call } from '../lib/commands';
import { hasDesktopChannel } from '../lib/transport';
import type { VerifyResult } from '../lib/types';
import { wizardStore } from '../stores/wizard';
import { Button } from './Button';
import { ErrorBox } from './ErrorBox';
import { CheckIcon } from './icons';

const defaultDeps: ReportDeps = {
  invoke: call,
  hasSaveDialog: () => hasDesktopChannel(window),
  download: browserDownload,
};

/** The report the support team needs: the wizard's snapshot and results with these diagnoses. */
function currentInputs(diagnoses: readonly Diagnosis[]) {
  const { snapshot, verifyResults } = wizardStore.getState();
  const verify = Object.values(verifyResults).filter((r): r is VerifyResult => r !== undefined);
  return { snapshot, diagnoses, verify };
}

/** Copy and export of the redacted diagnostic report, under every diagnosis panel. */
export function ReportFooter({ diagnoses, deps = defaultDeps }: { readonly diagnoses: readonly Diagnosis[]; readonly deps?: ReportDeps }) {
  const t = useT();
  const [state, setState] = useState<ReportState>(IDLE_REPORT);
  const copy = useCopy();
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const set = (next: ReportState) => {
    if (shown.current) setState(next);
  };

  const onCopy = () =>
    runReportAction(
      'copy',
      async () => {
        const markdown = await buildReport(currentInputs(diagnoses), deps);
        await copy.copy(markdown);
        return null;
      },
      set,
    );
  const onExport = () => runReportAction('export', () => exportReport(currentInputs(diagnoses), deps), set);

  const busy = state.busy !== null;
  return (
    <div className="report-footer">
      <p className="field-hint with-icon">
        <CheckIcon size={14} />
        {t('diagnose:panel.redactedNote')}
      </p>
      <div className="button-row">
        <Button variant="secondary" loading={state.busy === 'copy'} disabled={busy} onClick={() => void onCopy()}>
          {copy.state === 'copied' ? t('diagnose:panel.copied') : t('diagnose:panel.copyReport')}
        </Button>
        <Button variant="secondary" loading={state.busy === 'export'} disabled={busy} onClick={() => void onExport()}>
          {state.busy === 'export' ? t('diagnose:panel.exporting') : t('diagnose:panel.exportReport')}
        </Button>
      </div>
      <div role="status" className="report-status">
        {copy.state === 'failed' && <span className="text-danger">{t('ui.copyFailed')}</span>}
        <ReportOutcome outcome={state.outcome} />
      </div>
      <ErrorBox error={state.error} title={t('diagnose:panel.reportError')} />
    </div>
  );
}

/**
 * Where the report went, said as it is: the full path the window saved it at, or the browser's
 * downloads folder, which the page cannot name.
 */
export function ReportOutcome({ outcome }: { readonly outcome: ExportOutcome | null }) {
  const t = useT();
  if (outcome?.kind === 'saved') {
    return (
      <span className="selectable" data-testid="report-saved">
        {t('diagnose:panel.exported', { path: outcome.path })}
      </span>
    );
  }
  if (outcome?.kind === 'downloaded') {
    return (
      <span className="selectable" data-testid="report-saved">
        {t('diagnose:panel.downloaded', { name: outcome.fileName })}
      </span>
    );
  }
  if (outcome?.kind === 'cancelled') return <span>{t('diagnose:panel.exportCancelled')}</span>;
  return null;
}
