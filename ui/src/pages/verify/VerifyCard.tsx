import { useVisitController } from '../../lib/useVisitController';
import { errorClassLabel, toolName, useT } from '../../i18n';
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
import type { ToolId } from '../../lib/steps';
import type { VerifyResult } from '../../lib/types';
import type { CliCheck, FullVerifyResult, TerminalProcess } from '../../lib/verify';
import { useWizard, wizardStore } from '../../stores/wizard';
import { GatewaySection, TextBlock } from '../configure/ProbeSections';
import { createVerifyCardController, type VerifyCardController } from './controller';
import { combineDiagnoses, gatewayDefaults, isUnencrypted, toolBinary } from './rules';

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
      <label className="field-label">
        {t('verify:gateway.apiKey')}
        <input
          className="text-input mono"
          name="api-key"
          // Always a password field: the key is never shown as text, not even on request.
          type="password"
          placeholder={t('verify:gateway.apiKeyPlaceholder')}
          value={s.apiKey}
          onChange={(e) => controller.set({ apiKey: e.target.value })}
          {...NO_ASSIST}
          autoComplete="new-password"
        />
      </label>
      <p className="field-hint">{t('verify:gateway.keyNote')}</p>
      <p className="field-hint">{t('verify:gateway.protocol', { protocol: t(`guide:values.protocolValue.${protocol}`) })}</p>
      {s.missingFields && <Callout variant="warning">{t('verify:gateway.missingFields')}</Callout>}
    </div>
  );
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
        <div className="button-row">
          <Button variant="primary" loading={running} onClick={controller.verify}>
            {running ? t('verify:actions.verifying') : result ? t('verify:actions.verifyAgain') : t('verify:actions.verify')}
          </Button>
          {!result && !running && <span className="field-hint">{t('verify:card.notRun')}</span>}
        </div>
        <ErrorBox error={s.verify.error} onRetry={controller.verify} />
        {result && (
          <div className="verify-result" data-ok={result.ok}>
            <Callout variant={result.ok ? 'success' : 'danger'}>
              {result.ok ? t('verify:results.overallOk', { tool: name }) : t('verify:results.overallFail', { tool: name })}
            </Callout>
            <CliSection cli={result.cli} />
            <GatewaySection check={result.gateway} />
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
