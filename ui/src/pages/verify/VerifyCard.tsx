import { useVisitController } from '../../lib/useVisitController';
import { errorClassLabel, toolName, useT, type TFunction } from '../../i18n';
import { Button } from '../../components/Button';
import { Callout } from '../../components/Callout';
import { Card } from '../../components/Card';
import { DiagnosisPanel } from '../../components/DiagnosisPanel';
import { ErrorBox } from '../../components/ErrorBox';
import { KeyValueList, type KeyValueItem } from '../../components/KeyValueList';
import { StatusBadge } from '../../components/StatusBadge';
import { useAppInfo } from '../../stores/appInfo';
import { useStore } from '../../lib/store';
import { trackEvent } from '../../lib/telemetry';
import { call } from '../../lib/commands';
import { maskSecret } from '../../lib/mask';
import type { ToolId } from '../../lib/steps';
import type { AppConfig, VerifyResult } from '../../lib/types';
import type { CliCheck, FullVerifyResult, RealToolRun, TerminalProcess, ToolGatewayConfig } from '../../lib/verify';
import { formatDuration } from '../../lib/format';
import { sessionKeyStore, useSessionKey } from '../../stores/sessionKey';
import { useWizard, wizardStore } from '../../stores/wizard';
import { GatewaySection, TextBlock } from '../configure/ProbeSections';
import { createVerifyCardController, type VerifyCardController } from './controller';
import { combineDiagnoses, comparisonOf, gatewayDefaults, isUnencrypted, toolBinary, toolConfigured } from './rules';

const NO_ASSIST = { autoComplete: 'off', autoCorrect: 'off', autoCapitalize: 'off', spellCheck: false } as const;

const storedResult = (tool: ToolId) => (wizardStore.getState().verifyResults[tool] as FullVerifyResult | undefined) ?? null;

function useCardController(tool: ToolId): VerifyCardController {
  const config = useAppInfo((s) => s.config);
  // One controller per visit: fields, key and merged findings start afresh each time.
  return useVisitController(() =>
    createVerifyCardController(tool, gatewayDefaults(config, tool), {
      invoke: call,
      getSnapshot: () => wizardStore.getState().snapshot,
      getResult: () => storedResult(tool),
      setResult: (result) => wizardStore.setVerifyResult(tool, result as unknown as VerifyResult),
      track: (event) => trackEvent(event),
      now: () => performance.now(),
      sessionKey: sessionKeyStore,
    }),
  );
}

function CliSection({ cli }: { readonly cli: CliCheck }) {
  const t = useT();
  const rows: KeyValueItem[] = [];
  if (cli.version) rows.push({ label: t('verify:results.version'), value: cli.version, mono: true });
  if (cli.path) rows.push({ label: t('verify:results.path'), value: cli.path, mono: true });
  if (!cli.ok && cli.errorClass) rows.push({ label: t('verify:results.errorClass'), value: errorClassLabel(cli.errorClass) });
  return (
    <section className="probe-section" data-probe="cli" data-status={cli.ok ? 'pass' : 'fail'}>
      <header className="probe-section-head">
        <h3 className="probe-section-title">{t('verify:results.cli')}</h3>
        <StatusBadge status={cli.ok ? 'pass' : 'fail'} label={cli.ok ? t('verify:results.cliOk') : t('verify:results.cliFail')} />
      </header>
      {rows.length > 0 && <KeyValueList items={rows} />}
      {!cli.ok && cli.outputTail && <TextBlock label={t('verify:results.outputTail')} text={cli.outputTail} />}
    </section>
  );
}

/** Where a value came from, in the page's language; null when the backend names no source. */
function sourceText(t: TFunction, from: string): string | null {
  const text = from.trim();
  if (text === '') return null;
  // The backend names a new terminal's variable in English; say it in the page's language.
  const variable = /^(\w+) \(a new terminal's environment\)$/.exec(text);
  return variable ? t('verify:toolConfig.fromNewTerminal', { name: variable[1] }) : t('verify:toolConfig.from', { source: text });
}

function ConfigValue({ value, source, mono }: { readonly value: string; readonly source: string | null; readonly mono: boolean }) {
  return (
    <>
      <span className={mono ? 'mono' : undefined}>{value}</span>
      {source && <span className="kv-source">{source}</span>}
    </>
  );
}

/** What the tool itself will send, as read from its own configuration; the key only masked. */
function ToolConfigSection({ config, name }: { readonly config: ToolGatewayConfig; readonly name: string }) {
  const t = useT();
  const configured = toolConfigured(config);
  const notSet = t('verify:toolConfig.notSet');
  const row = (label: string, value: string, from: string, mono: boolean): KeyValueItem => ({
    label,
    value: <ConfigValue value={value} source={sourceText(t, from)} mono={mono} />,
  });
  const address = config.baseUrl.trim();
  // Masked again here as well: whatever reaches this page, a key is never shown whole.
  const key = config.keyMasked !== null ? maskSecret(config.keyMasked) : null;
  const rows: KeyValueItem[] = [
    row(t('verify:toolConfig.baseUrl'), address || notSet, config.baseUrlFrom, address !== ''),
    row(t('verify:toolConfig.apiKey'), key ?? notSet, config.keyFrom, key !== null),
    row(t('verify:toolConfig.model'), config.model.trim() || t('verify:toolConfig.defaultModel'), config.modelFrom, config.model.trim() !== ''),
  ];
  if (key !== null) {
    rows.push({ label: t('verify:toolConfig.header'), value: t(config.auth === 'x-api-key' ? 'verify:toolConfig.xApiKey' : 'verify:toolConfig.bearer') });
  }
  rows.push({ label: t('verify:toolConfig.protocol'), value: t(`guide:values.protocolValue.${config.protocol}`) });
  return (
    <section className="probe-section" data-probe="config" data-status={configured ? 'pass' : 'fail'}>
      <header className="probe-section-head">
        <h3 className="probe-section-title">{t('verify:toolConfig.title', { tool: name })}</h3>
        <StatusBadge
          status={configured ? 'pass' : 'fail'}
          label={configured ? t('verify:toolConfig.configured') : t('verify:toolConfig.notConfigured')}
        />
      </header>
      <p className="field-hint">{t('verify:toolConfig.description', { tool: name })}</p>
      <KeyValueList items={rows} />
    </section>
  );
}

/**
 * The headline of a result. Green only for a working tool; a tool without a gateway of its own
 * says so plainly and leads to the configure step, whatever else passed.
 */
function OverallCallout({ result, tool, name }: { readonly result: FullVerifyResult; readonly tool: ToolId; readonly name: string }) {
  const t = useT();
  if (!toolConfigured(result.config)) {
    const missing = [
      result.config.baseUrl.trim() === '' ? t('verify:notConfigured.noAddress') : null,
      result.config.keyMasked === null ? t('verify:notConfigured.noKey') : null,
    ].filter((text): text is string => text !== null);
    return (
      <Callout
        variant="danger"
        title={t('verify:notConfigured.title', { tool: name })}
        actions={
          <Button size="sm" variant="secondary" onClick={() => wizardStore.goTo('configure')}>
            {t('verify:notConfigured.action')}
          </Button>
        }
      >
        {[...missing, t(`verify:notConfigured.${tool}`)].join(' ')}
      </Callout>
    );
  }
  return (
    <Callout variant={result.ok ? 'success' : 'danger'}>
      {result.ok ? t('verify:results.overallOk', { tool: name }) : t('verify:results.overallFail', { tool: name })}
    </Callout>
  );
}

/** The probe with the typed values, kept apart and secondary: the tool does not use them. */
function ComparisonBox({ result, tool, name }: { readonly result: FullVerifyResult; readonly tool: ToolId; readonly name: string }) {
  const t = useT();
  const verdict = comparisonOf(result);
  if (!result.pageGateway || verdict === null) return null;
  return (
    <div className="comparison-box">
      <GatewaySection
        check={result.pageGateway}
        kind="page-gateway"
        title={t('verify:comparison.title')}
        note={t('verify:comparison.body', { tool: name })}
      />
      {verdict === 'page_only' && <Callout variant="warning">{t(`verify:comparison.pageOnly.${tool}`, { tool: name })}</Callout>}
      {verdict === 'tool_only' && <Callout variant="info">{t('verify:comparison.toolOnly', { tool: name })}</Callout>}
    </div>
  );
}

function TerminalsCallout({ list, rechecked, loading, onRecheck }: {
  readonly list: readonly TerminalProcess[];
  readonly rechecked: boolean;
  readonly loading: boolean;
  readonly onRecheck: () => void;
}) {
  const t = useT();
  const action = (
    <Button size="sm" variant="secondary" loading={loading} onClick={onRecheck}>
      {t('verify:actions.recheckTerminals')}
    </Button>
  );
  if (list.length === 0) {
    return (
      <Callout variant="success" actions={action} data-testid="terminals">
        {t('verify:terminals.none')} {rechecked && t('verify:terminals.rechecked')}
      </Callout>
    );
  }
  return (
    <Callout variant="warning" title={t('verify:terminals.title', { count: list.length })} actions={action} data-testid="terminals">
      <p>{t('verify:terminals.body')}</p>
      <ul className="terminal-chips" aria-label={t('verify:terminals.listLabel')}>
        {list.map((p) => (
          <li key={p.pid} className="chip mono">{`${p.name} #${p.pid}`}</li>
        ))}
      </ul>
    </Callout>
  );
}

/**
 * The session's key: shown masked once typed (here or on the configure page), with "Change key"
 * to type another one; the field itself only while there is none.
 */
function KeyField({ controller }: { readonly controller: VerifyCardController }) {
  const t = useT();
  const apiKey = useSessionKey();
  const changing = useStore(controller.store, (state) => state.changingKey);
  const visible = useStore(controller.store, (state) => state.keyVisible);
  if (apiKey !== '' && !changing) {
    return (
      <div className="value-row session-key" data-testid="session-key">
        <div className="field-label">{t('verify:gateway.apiKey')}</div>
        <div className="button-row">
          <span className="mono">{maskSecret(apiKey)}</span>
          <Button size="sm" variant="secondary" onClick={controller.changeKey}>
            {t('verify:gateway.changeKey')}
          </Button>
        </div>
        <span className="field-hint">{t('verify:gateway.sessionKey')}</span>
      </div>
    );
  }
  return (
    <>
      <label className="field-label">
        {t('verify:gateway.apiKey')}
        <input
          className="text-input mono"
          name="api-key"
          type={visible ? 'text' : 'password'}
          placeholder={t('verify:gateway.apiKeyPlaceholder')}
          value={apiKey}
          onChange={(e) => controller.setKey(e.target.value)}
          {...NO_ASSIST}
          autoComplete="new-password"
          autoFocus={changing}
        />
      </label>
      <div className="button-row">
        <Button size="sm" variant="ghost" aria-pressed={visible} onClick={() => controller.set({ keyVisible: !visible })}>
          {visible ? t('verify:gateway.hide') : t('verify:gateway.show')}
        </Button>
        <span className="field-hint">{t('verify:gateway.keyNote')}</span>
      </div>
    </>
  );
}

const RUN_BADGE: Readonly<Record<RealToolRun['status'], 'pass' | 'fail' | 'skipped'>> = {
  answered: 'pass',
  failed: 'fail',
  timed_out: 'fail',
  skipped: 'skipped',
};

/** What the installed tool answered when asked through the gateway itself. */
function RealRunSection({ run, name }: { readonly run: RealToolRun; readonly name: string }) {
  const t = useT();
  const rows: KeyValueItem[] = [{ label: t('verify:realRun.command'), value: run.command, mono: true }];
  if (run.durationMs !== null) rows.push({ label: t('verify:results.latency'), value: formatDuration(run.durationMs) });
  const label =
    run.status === 'skipped'
      ? t(`verify:realRun.skipped.${run.skipReason ?? 'cli_failed'}`, { tool: name })
      : t(`verify:realRun.${run.status}`, { tool: name, duration: formatDuration(run.timeLimitMs) });
  return (
    <section className="probe-section" data-probe="real-tool" data-status={RUN_BADGE[run.status]} data-run={run.status}>
      <header className="probe-section-head">
        <h3 className="probe-section-title">{t('verify:realRun.title', { tool: name })}</h3>
        <StatusBadge status={RUN_BADGE[run.status]} label={t(`verify:realRun.badge.${run.status}`)} />
      </header>
      <p className="field-hint">{label}</p>
      <KeyValueList items={rows} />
      {run.answer && <TextBlock label={t('verify:realRun.answer')} text={run.answer} />}
      {run.outputTail && <TextBlock label={t('verify:results.outputTail')} text={run.outputTail} />}
    </section>
  );
}

function GatewayFields({ controller, tool }: { readonly controller: VerifyCardController; readonly tool: ToolId }) {
  const t = useT();
  const s = useStore(controller.store, (state) => state);
  const protocol = gatewayDefaults(useAppInfo((a) => a.config), tool).protocol;
  return (
    <div className="bordered-group gateway-fields">
      <p className="field-hint">{t('verify:gateway.description')}</p>
      <label className="field-label">
        {t('verify:gateway.baseUrl')}
        <input className="text-input mono" name="base-url" value={s.baseUrl} onChange={(e) => controller.set({ baseUrl: e.target.value })} {...NO_ASSIST} />
      </label>
      {isUnencrypted(s.baseUrl) && <Callout variant="warning">{t('verify:gateway.notHttps')}</Callout>}
      <label className="field-label">
        {t('verify:gateway.model')}
        <input className="text-input mono" name="model" placeholder={t('verify:gateway.modelPlaceholder')} value={s.model} onChange={(e) => controller.set({ model: e.target.value })} {...NO_ASSIST} />
      </label>
      <KeyField controller={controller} />
      <p className="field-hint">{t('verify:gateway.protocol', { protocol: t(`guide:values.protocolValue.${protocol}`) })}</p>
      {s.missingFields && <Callout variant="warning">{t('verify:gateway.missingFields')}</Callout>}
    </div>
  );
}

/** The tool's non-interactive command as verification runs it (the prompt left out). */
function realCommand(config: AppConfig | null, tool: ToolId): string {
  const binary = toolBinary(config, tool) ?? (tool === 'codex' ? 'codex' : 'claude');
  return tool === 'codex' ? `${binary} exec` : `${binary} -p`;
}

export function VerifyCard({ tool }: { readonly tool: ToolId }) {
  const t = useT();
  const controller = useCardController(tool);
  const s = useStore(controller.store, (state) => state);
  const result = useWizard((w) => (w.verifyResults[tool] as FullVerifyResult | undefined) ?? null);
  const config = useAppInfo((a) => a.config);
  const name = toolName(tool);
  const command = `${toolBinary(config, tool) ?? tool} --version`;
  const running = s.verify.loading;

  const combined = result ? combineDiagnoses(result.diagnoses, s.merged) : [];
  const offerDiagnosis = result !== null && (!result.ok || combined.length > 0);
  const note = s.merged.length > 0 ? t('verify:diagnosis.merged') : result && !result.ok ? t('verify:diagnosis.autoOpened') : undefined;

  return (
    <Card title={t('verify:card.title', { tool: name })} description={t('verify:card.description', { command })} className="verify-card">
      <div data-tool={tool}>
        <label className="check-row">
          <input type="checkbox" checked={s.gatewayOn} onChange={(e) => controller.set({ gatewayOn: e.target.checked })} />
          {t('verify:gateway.toggle')}
        </label>
        {s.gatewayOn && <GatewayFields controller={controller} tool={tool} />}
        <label className="check-row">
          <input type="checkbox" name="real-tool" checked={s.realToolOn} onChange={(e) => controller.set({ realToolOn: e.target.checked })} />
          {t('verify:realRun.toggle', { tool: name })}
        </label>
        {s.realToolOn && <p className="field-hint">{t(`verify:realRun.description.${tool}`, { command: realCommand(config, tool) })}</p>}
        <div className="button-row">
          <Button variant="primary" loading={running} onClick={controller.verify}>
            {running ? t('verify:actions.verifying') : result ? t('verify:actions.verifyAgain') : t('verify:actions.verify')}
          </Button>
          {!result && !running && <span className="field-hint">{t('verify:card.notRun')}</span>}
        </div>
        <ErrorBox error={s.verify.error} onRetry={controller.verify} />
        {result && (
          <div className="verify-result" data-ok={result.ok}>
            <OverallCallout result={result} tool={tool} name={name} />
            <CliSection cli={result.cli} />
            <ToolConfigSection config={result.config} name={name} />
            <GatewaySection check={result.gateway} />
            <ComparisonBox result={result} tool={tool} name={name} />
            {result.realRun && <RealRunSection run={result.realRun} name={name} />}
            <TerminalsCallout
              list={s.rechecked ?? result.runningTerminals}
              rechecked={s.rechecked !== null}
              loading={s.terminals.loading}
              onRecheck={controller.recheckTerminals}
            />
            <ErrorBox error={s.terminals.error} />
            {offerDiagnosis && (
              <div className="diagnose-section">
                <Button variant="ghost" size="sm" aria-expanded={s.diagnosisOpen} onClick={() => controller.set({ diagnosisOpen: !s.diagnosisOpen })}>
                  {s.diagnosisOpen ? t('verify:actions.hideDiagnosis') : t('verify:actions.showDiagnosis')}
                </Button>
                {s.diagnosisOpen && (
                  <>
                    <DiagnosisPanel
                      diagnoses={combined}
                      onRerun={controller.verify}
                      note={note}
                      headerActions={
                        <Button size="sm" variant="secondary" loading={s.diagnosis.loading} onClick={controller.runDiagnosis}>
                          {s.diagnosis.loading ? t('verify:actions.runningDiagnosis') : t('verify:actions.runDiagnosis')}
                        </Button>
                      }
                    />
                    <ErrorBox error={s.diagnosis.error} onRetry={controller.runDiagnosis} />
                  </>
                )}
              </div>
            )}
          </div>
        )}
      </div>
    </Card>
  );
}
