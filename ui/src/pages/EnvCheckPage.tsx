import { useVisitController } from '../lib/useVisitController';
import { useMemo, useState } from 'react';
import { checkResultMessage, checkSummaryText, checkTitle, useT } from '../i18n';
import { Button } from '../components/Button';
import { Callout, type CalloutVariant } from '../components/Callout';
import { Card } from '../components/Card';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { DiagnosisPanel } from '../components/DiagnosisPanel';
import { ErrorBox } from '../components/ErrorBox';
import { HelpLink } from '../components/HelpLink';
import { Spinner } from '../components/Spinner';
import { WizardFooter } from '../components/WizardFooter';
import { relevantCheckIds, type CheckResult } from '../lib/checks';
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
  todo: 'info',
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
  const { canProceed, blockers } = gate(page, relevantIds);
  const [asking, setAsking] = useState(false);
  // What the install page installs it finds in the snapshot by itself; only a block needs a word first.
  const goOn = () => (blockers.length > 0 ? setAsking(true) : wizardStore.next());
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

      {page.phase === 'done' && summary.fail + summary.todo > 0 && (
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

      <ContinueDialog
        open={asking && blockers.length > 0}
        blockers={blockers}
        onStay={() => setAsking(false)}
        onContinue={() => {
          setAsking(false);
          wizardStore.next();
        }}
      />

      <WizardFooter
        onBack={wizardStore.back}
        onNext={goOn}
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

/** Going on past checks nothing ahead will fix: the user sees each reason before choosing. */
function ContinueDialog(props: {
  readonly open: boolean;
  readonly blockers: readonly CheckResult[];
  readonly onStay: () => void;
  readonly onContinue: () => void;
}) {
  const t = useT();
  return (
    <ConfirmDialog
      open={props.open}
      title={t('checks:summary.continueTitle')}
      description={t('checks:summary.continueAnywayHint')}
      confirmLabel={t('checks:summary.continueAnyway')}
      cancelLabel={t('checks:summary.stay')}
      onConfirm={props.onContinue}
      onCancel={props.onStay}
    >
      <ul className="plain-list continue-blockers">
        {props.blockers.map((result) => (
          <li key={result.id} data-blocker={result.id}>
            <div className="field-label">{checkTitle(result.id)}</div>
            <div>{checkResultMessage(result)}</div>
          </li>
        ))}
      </ul>
    </ConfirmDialog>
  );
}
