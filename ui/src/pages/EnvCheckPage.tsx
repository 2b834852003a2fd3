import { useVisitController } from '../lib/useVisitController';
import { useMemo } from 'react';
import { checkSummaryText, useT } from '../i18n';
import { Button } from '../components/Button';
import { Callout, type CalloutVariant } from '../components/Callout';
import { Card } from '../components/Card';
import { DiagnosisPanel } from '../components/DiagnosisPanel';
import { ErrorBox } from '../components/ErrorBox';
import { HelpLink } from '../components/HelpLink';
import { Spinner } from '../components/Spinner';
import { WizardFooter } from '../components/WizardFooter';
import { relevantCheckIds } from '../lib/checks';
import { useStore } from '../lib/store';
import { trackEvent } from '../lib/telemetry';
import { call } from '../lib/commands';
import { afterNextPaint } from '../lib/paint';
import { listen } from '../lib/transport';
import type { InstallTarget } from '../lib/steps';
import { appInfoStore, useAppInfo } from '../stores/appInfo';
import { installRequestStore } from '../stores/installRequests';
import { useWizard, wizardStore } from '../stores/wizard';
import { CheckRow } from './envCheck/CheckRow';
import { createEnvCheckController, type EnvCheckController } from './envCheck/controller';
import { diagnosisOutdated, gate, rowStatus, summarise } from './envCheck/pageState';
import { EnvVarsCard, SystemCard } from './envCheck/SnapshotCards';

/** The rows shown now: by the tools the user chose and, once known, the platform. */
function currentRelevantIds() {
  return relevantCheckIds(wizardStore.getState().selectedTools, appInfoStore.getState().info?.platform);
}

function useController(): EnvCheckController {
  // One controller per visit: the page state starts afresh every time the page is shown.
  return useVisitController(() =>
    createEnvCheckController({
      invoke: call,
      listen,
      getSnapshot: () => wizardStore.getState().snapshot,
      setSnapshot: wizardStore.setSnapshot,
      relevantIds: currentRelevantIds,
      track: (event) => trackEvent(event),
      now: () => performance.now(),
      afterPaint: afterNextPaint,
    }),
  );
}

const SUMMARY_VARIANT: Readonly<Record<string, CalloutVariant>> = {
  pass: 'success',
  warn: 'warning',
  fail: 'danger',
  skipped: 'info',
};

function goInstall(target: InstallTarget) {
  installRequestStore.request(target);
  wizardStore.goTo('install');
}

export function EnvCheckPage() {
  const t = useT();
  const controller = useController();
  const page = useStore(controller.store, (s) => s.page);
  const diagnosis = useStore(controller.store, (s) => s.diagnosis);
  const diagnosedWith = useStore(controller.store, (s) => s.diagnosedWith);
  const selectedTools = useWizard((s) => s.selectedTools);
  const snapshot = useWizard((s) => s.snapshot);
  const platform = useAppInfo((s) => s.info?.platform);

  const relevantIds = useMemo(() => relevantCheckIds(selectedTools, platform), [selectedTools, platform]);
  const summary = summarise(page, relevantIds);
  const { canProceed, offerContinue } = gate(page, relevantIds);
  const running = page.phase === 'running';
  const fullRun = () => void controller.fullRun();
  const diagnose = () => void controller.diagnose();
  const outdated = diagnosisOutdated(diagnosedWith, page.results);

  return (
    <div className="page env-check-page">
      <h1 className="page-title">{t('checks:screen.title')}</h1>
      <p className="page-intro">
        {t('checks:screen.intro')} <HelpLink sectionId="env-check" />
      </p>

      {page.phase === 'error' ? (
        <ErrorBox error={page.error} title={t('checks:screen.runFailed')} onRetry={fullRun} />
      ) : running ? (
        <Callout variant="info" className="summary" data-overall="running">
          <span className="with-icon">
            <Spinner size={14} />
            {checkSummaryText(summary, true)}
          </span>
        </Callout>
      ) : (
        page.phase === 'done' && (
          <Callout variant={SUMMARY_VARIANT[summary.overall]} className="summary" data-overall={summary.overall}>
            {checkSummaryText(summary, false)}
          </Callout>
        )
      )}

      <Card>
        <ul className="check-list" aria-label={t('checks:screen.title')}>
          {relevantIds.map((id) => (
            <CheckRow
              key={id}
              id={id}
              status={rowStatus(page, id)}
              result={page.results[id]}
              error={page.rowErrors[id]}
              onRerun={() => void controller.rerun(id)}
              onInstall={goInstall}
            />
          ))}
        </ul>
      </Card>

      {page.phase === 'done' && summary.overall === 'fail' && (
        <div className="diagnose-section">
          <div className="diagnose-trigger">
            <Button variant="secondary" loading={diagnosis.loading} onClick={diagnose}>
              {t('checks:screen.diagnose')}
            </Button>
            <span className="field-hint">{t('checks:screen.diagnoseHint')}</span>
          </div>
          <ErrorBox error={diagnosis.error} onRetry={diagnose} />
          {diagnosis.data && (
            <DiagnosisPanel
              diagnoses={diagnosis.data}
              note={t('checks:screen.diagnoseNote')}
              onRerun={fullRun}
              outdated={
                outdated
                  ? { rerunLabel: t('checks:screen.diagnose'), loading: diagnosis.loading, onRerun: diagnose }
                  : undefined
              }
            />
          )}
        </div>
      )}

      {snapshot && <EnvVarsCard findings={snapshot.envVars ?? []} />}
      {snapshot && <SystemCard snapshot={snapshot} />}

      {offerContinue && (
        <Callout variant="warning" className="continue-anyway">
          <label className="check-row">
            <input
              type="checkbox"
              checked={page.acknowledged}
              onChange={(e) => controller.setAcknowledged(e.target.checked)}
            />
            {t('checks:summary.continueAnyway')}
          </label>
          <p className="field-hint checkbox-hint">{t('checks:summary.continueAnywayHint')}</p>
        </Callout>
      )}

      <WizardFooter
        onBack={wizardStore.back}
        onNext={wizardStore.next}
        nextDisabled={!canProceed}
        nextLoading={running}
      >
        <Button variant="secondary" disabled={running} onClick={fullRun}>
          {t('checks:screen.recheckAll')}
        </Button>
      </WizardFooter>
    </div>
  );
}
