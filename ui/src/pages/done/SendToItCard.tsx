import { useEffect, useRef, useState } from 'react';
import { useT, type TFunction } from '../../i18n';
import { Button } from '../../components/Button';
import { Card } from '../../components/Card';
import { ErrorBox } from '../../components/ErrorBox';
import { ReportOutcome } from '../../components/ReportFooter';
import { CheckIcon } from '../../components/icons';
import { useCopy } from '../../lib/clipboard';
import { call } from '../../lib/commands';
import { normaliseError, type NormalisedError } from '../../lib/errors';
import { browserDownload, buildReport, buildReportParts, saveReport, type ExportOutcome, type ReportDeps } from '../../lib/report';
import { hasDesktopChannel } from '../../lib/transport';
import type { VerifyResult } from '../../lib/types';
import { wizardStore } from '../../stores/wizard';

const defaultDeps: ReportDeps = {
  invoke: call,
  hasSaveDialog: () => hasDesktopChannel(window),
  download: browserDownload,
};

/** The whole session: the snapshot, every verification and the diagnoses they found. */
function sessionInputs() {
  const { snapshot, verifyResults } = wizardStore.getState();
  const verify = Object.values(verifyResults).filter((r): r is VerifyResult => r !== undefined);
  const diagnoses = verify.flatMap((r) => (Array.isArray(r.diagnoses) ? r.diagnoses : []));
  return { snapshot, diagnoses, verify };
}

/** The mail's text: the report's own summary, and where the full report is to be found. */
export function mailBody(t: TFunction, summary: string, outcome: ExportOutcome): string {
  const location =
    outcome.kind === 'saved'
      ? t('done.sendToIt.savedAt', { path: outcome.path })
      : outcome.kind === 'downloaded'
        ? t('done.sendToIt.downloadedAs', { name: outcome.fileName })
        : '';
  return t('done.sendToIt.mailBody', { summary: summary.trimEnd(), location });
}

type Busy = 'copy' | 'save' | 'mail' | null;

/**
 * The report for IT support: copy it, save it, and, when the preset names a support address,
 * a mail draft to it. The draft carries the report's summary and where the saved report is:
 * a mail link cannot attach a file, and the page says so.
 */
export function SendToItCard({ address, deps = defaultDeps }: { readonly address: string; readonly deps?: ReportDeps }) {
  const t = useT();
  const copy = useCopy();
  const [busy, setBusy] = useState<Busy>(null);
  const [outcome, setOutcome] = useState<ExportOutcome | null>(null);
  const [mailed, setMailed] = useState(false);
  const [error, setError] = useState<{ readonly error: NormalisedError; readonly mail: boolean } | null>(null);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const run = async (kind: Exclude<Busy, null>, action: () => Promise<void>) => {
    setBusy(kind);
    setError(null);
    setMailed(false);
    try {
      await action();
    } catch (failure) {
      if (shown.current) setError({ error: normaliseError(failure), mail: kind === 'mail' });
    } finally {
      if (shown.current) setBusy(null);
    }
  };

  const onCopy = () => run('copy', async () => copy.copy(await buildReport(sessionInputs(), deps)));
  const onSave = () =>
    run('save', async () => {
      setOutcome(null);
      const saved = await saveReport(await buildReport(sessionInputs(), deps), deps);
      if (shown.current) setOutcome(saved);
    });
  const onMail = () =>
    run('mail', async () => {
      setOutcome(null);
      const { markdown, summary } = await buildReportParts(sessionInputs(), deps);
      const saved = await saveReport(markdown, deps);
      if (!shown.current) return;
      setOutcome(saved);
      // Without a saved report the mail would point at nothing.
      if (saved.kind === 'cancelled') return;
      await deps.invoke('open_support_mail', { subject: t('done.sendToIt.mailSubject'), body: mailBody(t, summary, saved) });
      if (shown.current) setMailed(true);
    });

  const working = busy !== null;
  return (
    <Card title={t('done.sendToIt.title')} description={t('done.sendToIt.description')} className="send-to-it">
      <p className="field-hint with-icon">
        <CheckIcon size={14} />
        {t('diagnose:panel.redactedNote')}
      </p>
      <div className="button-row">
        {address !== '' && (
          <Button variant="primary" loading={busy === 'mail'} disabled={working} onClick={() => void onMail()}>
            {t('done.sendToIt.mail')}
          </Button>
        )}
        <Button variant="secondary" loading={busy === 'copy'} disabled={working} onClick={() => void onCopy()}>
          {copy.state === 'copied' ? t('diagnose:panel.copied') : t('actions.copyReport')}
        </Button>
        <Button variant="secondary" loading={busy === 'save'} disabled={working} onClick={() => void onSave()}>
          {t('done.sendToIt.saveReport')}
        </Button>
      </div>
      {address !== '' && <p className="field-hint">{t('done.sendToIt.mailHint', { address })}</p>}
      <div role="status" className="report-status">
        {copy.state === 'failed' && <span className="text-danger">{t('ui.copyFailed')}</span>}
        <ReportOutcome outcome={outcome} />
        {mailed && <p data-testid="mail-opened">{t('done.sendToIt.mailOpened', { address })}</p>}
      </div>
      <ErrorBox
        error={error?.error}
        title={error?.mail ? t('done.sendToIt.mailFailed') : t('diagnose:panel.reportError')}
      />
    </Card>
  );
}
