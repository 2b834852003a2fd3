import { useEffect, useRef } from 'react';
import { toolName, useT } from '../i18n';
import { Button } from '../components/Button';
import { Card } from '../components/Card';
import { CopyField } from '../components/CopyField';
import { StatusBadge } from '../components/StatusBadge';
import { SuccessIcon } from '../components/icons';
import { telemetryConfigured, trackEvent } from '../lib/telemetry';
import { call } from '../lib/commands';
import { useAppInfo } from '../stores/appInfo';
import { startOver } from '../stores';
import { useWizard, wizardStore } from '../stores/wizard';
import { CODEX_IDE_URL, doneStatus, launchOptions, toolSummaries, type LaunchOption, type ToolSummary } from './done/summary';

const LAUNCH_GROUP: Readonly<Record<LaunchOption, string>> = {
  'codex-client': 'done.launch.codexClient',
  'codex-cli': 'done.launch.codexCli',
  'claude-code': 'done.launch.claudeCode',
};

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
      <strong>{toolName(summary.tool)}</strong>
      <StatusBadge status={summary.outcome === 'ok' ? 'pass' : 'warn'} label={label} />
      {summary.outcome !== 'ok' && (
        <Button size="sm" variant="ghost" onClick={() => wizardStore.goTo('verify')}>
          {t('help:done.backToVerify')}
        </Button>
      )}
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
        <CopyField label={t('help:done.commandLabel', { tool: toolName(tool) })} value={command} />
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

  // Sent once per visit of the page.
  const sent = useRef(false);
  useEffect(() => {
    if (sent.current || !telemetryConfigured(config)) return;
    sent.current = true;
    void trackEvent({ name: 'wizard_done', step: 'done', status: doneStatus(summaries) });
  }, [config, summaries]);

  return (
    <div className="page done-page">
      <div className="done-hero">
        <SuccessIcon size={48} />
        <h1 className="page-title">{t('done.title')}</h1>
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
      <Card title={t('done.launch.title')} description={t('done.launch.description')}>
        {launchOptions(selected).map((option) => (
          <LaunchBox key={option} option={option} summaries={summaries} />
        ))}
        <p className="field-hint">{t('done.helpHint', { contact: config?.company.supportContact ?? '' })}</p>
        <p className="field-hint">{t('help:done.wrapUp')}</p>
      </Card>
      <div className="wizard-footer">
        <Button variant="secondary" onClick={startOver}>
          {t('actions.startOver')}
        </Button>
        <div className="wizard-footer-middle" />
        <Button variant="secondary" onClick={() => wizardStore.openHelp('faq')}>
          {t('help.openPanel')}
        </Button>
      </div>
    </div>
  );
}
