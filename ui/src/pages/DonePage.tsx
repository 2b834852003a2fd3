import { useEffect, useRef, useState } from 'react';
import { toolName, useT, type TFunction } from '../i18n';
import { Button } from '../components/Button';
import { Card } from '../components/Card';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { CopyField } from '../components/CopyField';
import { StatusBadge, type BadgeStatus } from '../components/StatusBadge';
import { SuccessIcon, WarningIcon } from '../components/icons';
import { telemetryConfigured, trackEvent } from '../lib/telemetry';
import { call } from '../lib/commands';
import { useAppInfo } from '../stores/appInfo';
import { startOver } from '../stores';
import { installRequestStore } from '../stores/installRequests';
import { useWizard, wizardStore } from '../stores/wizard';
import { SendToItCard } from './done/SendToItCard';
import {
  CODEX_IDE_URL,
  doneStatus,
  launchOptions,
  overallOutcome,
  toolSummaries,
  type Fact,
  type LaunchOption,
  type NextStep,
  type ToolSummary,
} from './done/summary';
import { TerminalLauncher } from './done/TerminalLauncher';

const LAUNCH_GROUP: Readonly<Record<LaunchOption, string>> = {
  'codex-client': 'done.launch.codexClient',
  'codex-cli': 'done.launch.codexCli',
  'claude-code': 'done.launch.claudeCode',
};

function factText(t: TFunction, fact: Fact): string {
  switch (fact.kind) {
    case 'starts':
      if (fact.state === 'pass') {
        return fact.version ? t('done.facts.starts', { version: fact.version }) : t('done.facts.startsNoVersion');
      }
      return fact.problem === 'not_installed'
        ? t('done.facts.notInstalled')
        : t('done.facts.broken', { code: fact.errorClass ?? '-' });
    case 'configured':
      return fact.state === 'pass' ? t('done.facts.configured', { url: fact.baseUrl }) : t('done.facts.notConfigured');
    case 'gateway':
      if (fact.state === 'pass') return t('done.facts.gatewayOk');
      if (fact.state === 'skipped') return t('done.facts.gatewayNotTested');
      return fact.httpStatus !== null
        ? t('done.facts.gatewayFailedStatus', { status: String(fact.httpStatus) })
        : t('done.facts.gatewayFailed', { code: fact.errorClass ?? '-' });
    case 'not_verified':
      return t('done.facts.notVerified');
  }
}

/** The button that takes the user to the step that comes next for this tool. */
function NextStepAction({ summary }: { readonly summary: ToolSummary }) {
  const t = useT();
  const name = toolName(summary.tool);
  const go: Record<Exclude<NextStep, 'start'>, [string, () => void]> = {
    install: [
      t('done.next.install', { tool: name }),
      () => {
        installRequestStore.request(summary.tool);
        wizardStore.goTo('install');
      },
    ],
    configure: [t('done.next.configure'), () => wizardStore.goTo('configure')],
    diagnose: [t('done.next.diagnose'), () => wizardStore.goTo('verify')],
    test_gateway: [t('done.next.testGateway'), () => wizardStore.goTo('verify')],
    verify: [t('done.next.verify', { tool: name }), () => wizardStore.goTo('verify')],
  };
  if (summary.next === 'start') return <p className="done-next">{t('done.next.start')}</p>;
  const [label, onClick] = go[summary.next];
  return (
    <div className="done-next">
      <span className="field-label">{t('done.next.label')}</span>
      <Button size="sm" variant="secondary" data-next={summary.next} onClick={onClick}>
        {label}
      </Button>
    </div>
  );
}

const OUTCOME_BADGE: Readonly<Record<ToolSummary['outcome'], BadgeStatus>> = { ok: 'pass', failed: 'fail', not_verified: 'skipped' };

function SummaryRow({ summary }: { readonly summary: ToolSummary }) {
  const t = useT();
  let label: string;
  if (summary.outcome === 'ok') {
    label = summary.version ? t('help:done.verified', { version: summary.version }) : t('help:done.verifiedNoVersion');
  } else {
    label = summary.outcome === 'failed' ? t('help:done.failed') : t('help:done.notVerified');
  }
  return (
    <li className="summary-row" data-tool={summary.tool} data-outcome={summary.outcome}>
      <div className="summary-row-head">
        <h3 className="summary-row-title">{toolName(summary.tool)}</h3>
        <StatusBadge status={OUTCOME_BADGE[summary.outcome]} label={label} />
      </div>
      <ul className="plain-list done-facts">
        {summary.facts.map((fact) => (
          <li key={fact.kind} data-fact={fact.kind} data-state={fact.state}>
            <StatusBadge status={fact.state} label={factText(t, fact)} />
          </li>
        ))}
      </ul>
      <NextStepAction summary={summary} />
    </li>
  );
}

function LaunchBox({ option, summaries }: { readonly option: LaunchOption; readonly summaries: readonly ToolSummary[] }) {
  const t = useT();
  const group = LAUNCH_GROUP[option];
  const tool = option === 'claude-code' ? 'claude-code' : 'codex';
  const command = summaries.find((s) => s.tool === tool)?.command ?? '';
  return (
    <div className="launch-box" data-launch={option}>
      <h3 className="with-icon">
        <span aria-hidden="true" className="mono">{'>_'}</span>
        {t(`${group}.name`)}
      </h3>
      <p>{t(`${group}.body`)}</p>
      {option === 'codex-client' ? (
        <Button variant="secondary" onClick={() => void call('open_external', { url: CODEX_IDE_URL }).catch(() => undefined)}>
          {t(`${group}.open`)}
        </Button>
      ) : (
        <>
          <CopyField label={t('help:done.commandLabel', { tool: toolName(tool) })} value={command} />
          <TerminalLauncher tool={tool} command={command} />
        </>
      )}
    </div>
  );
}

export function DonePage() {
  const t = useT();
  const selected = useWizard((s) => s.selectedTools);
  const results = useWizard((s) => s.verifyResults);
  const config = useAppInfo((s) => s.config);
  const summaries = toolSummaries(selected, results, config);
  const overall = overallOutcome(summaries);
  const launches = launchOptions(summaries);
  const [confirmStartOver, setConfirmStartOver] = useState(false);

  // Sent once per visit of the page.
  const sent = useRef(false);
  useEffect(() => {
    if (sent.current || !telemetryConfigured(config)) return;
    sent.current = true;
    void trackEvent({ name: 'wizard_done', step: 'done', status: doneStatus(summaries) });
  }, [config, summaries]);

  const working = summaries.filter((s) => s.outcome === 'ok').length;
  return (
    <div className="page done-page">
      <div className="done-hero" data-overall={overall}>
        {overall === 'complete' ? <SuccessIcon size={48} /> : <WarningIcon size={48} />}
        <div>
          <h1 className="page-title">{overall === 'complete' ? t('done.title') : t('done.titleIncomplete')}</h1>
          {summaries.length > 0 && (
            <p className="page-intro">
              {overall === 'complete'
                ? t('done.introComplete')
                : t('done.introIncomplete', { done: String(working), total: String(summaries.length) })}
            </p>
          )}
        </div>
      </div>
      <Card title={t('done.summary')}>
        {summaries.length === 0 ? (
          <p>{t('help:done.noTools')}</p>
        ) : (
          <ul className="plain-list">
            {summaries.map((s) => (
              <SummaryRow key={s.tool} summary={s} />
            ))}
          </ul>
        )}
      </Card>
      <Card title={t('done.launch.title')} description={launches.length > 0 ? t('done.launch.description') : undefined}>
        {launches.length === 0 ? (
          <p data-testid="none-working">{t('done.noneWorking')}</p>
        ) : (
          launches.map((option) => <LaunchBox key={option} option={option} summaries={summaries} />)
        )}
        <p className="field-hint">{t('done.helpHint', { contact: config?.company.supportContact ?? '' })}</p>
        <p className="field-hint">{t('help:done.wrapUp')}</p>
      </Card>
      <SendToItCard address={config?.support?.email?.trim() ?? ''} />
      {/* Start over is far from Back and asks first: it throws the session away. */}
      <div className="wizard-footer">
        <Button variant="ghost" onClick={() => wizardStore.goTo('verify')}>
          {t('actions.back')}
        </Button>
        <div className="wizard-footer-middle" />
        <Button variant="secondary" onClick={() => setConfirmStartOver(true)}>
          {t('done.startOver.button')}
        </Button>
        <Button variant="secondary" onClick={() => wizardStore.openHelp('faq')}>
          {t('help.openPanel')}
        </Button>
      </div>
      <ConfirmDialog
        open={confirmStartOver}
        title={t('done.startOver.title')}
        description={t('done.startOver.body')}
        confirmLabel={t('done.startOver.confirm')}
        destructive
        onConfirm={() => {
          setConfirmStartOver(false);
          startOver();
        }}
        onCancel={() => setConfirmStartOver(false)}
      />
    </div>
  );
}
