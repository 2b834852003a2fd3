// The values CC Switch's "Add provider" form needs, the API key and the connectivity test.
import { useState } from 'react';
import { keyIssueText, protocolLabel, urlRuleText, urlWarningText, useT } from '../../i18n';
import { Button } from '../../components/Button';
import { Callout } from '../../components/Callout';
import { Card } from '../../components/Card';
import { CopyField } from '../../components/CopyField';
import { ErrorBox } from '../../components/ErrorBox';
import { useStore } from '../../lib/store';
import type { PanelController } from './controller';
import { liveValues, type ValueField } from './panelState';
import { GatewaySection, ModelListSection } from './ProbeSections';
import { canTest, splitIssues } from './rules';
import type { ConfigGuide } from '../../lib/guide';
import type { ConnectivityReport } from '../../lib/probe';

const NO_ASSIST = { autoComplete: 'off', autoCorrect: 'off', autoCapitalize: 'off', spellCheck: false } as const;

function EditableRow(props: {
  readonly field: ValueField;
  readonly label: string;
  readonly hint: string;
  readonly value: string;
  readonly preset: string;
  readonly mono?: boolean;
  readonly onChange: (value: string) => void;
}) {
  const t = useT();
  const [editing, setEditing] = useState(false);
  if (!editing) {
    return (
      <div className="value-row" data-field={props.field}>
        <CopyField
          label={props.label}
          value={props.value}
          mono={props.mono ?? true}
          hint={props.hint}
          actions={
            <Button size="sm" variant="ghost" onClick={() => setEditing(true)}>
              {t('guide:values.edit')}
            </Button>
          }
        />
      </div>
    );
  }
  return (
    <div className="value-row editing" data-field={props.field}>
      <label className="field-label">
        {props.label}
        <input
          className={['text-input', props.mono ?? true ? 'mono' : ''].join(' ')}
          value={props.value}
          onChange={(e) => props.onChange(e.target.value)}
          {...NO_ASSIST}
        />
      </label>
      <div className="button-row">
        <Button size="sm" variant="secondary" disabled={props.value === props.preset} onClick={() => props.onChange(props.preset)}>
          {t('guide:values.resetToPreset')}
        </Button>
        <Button size="sm" variant="primary" onClick={() => setEditing(false)}>
          {t('guide:values.doneEditing')}
        </Button>
      </div>
      <div className="field-hint">{props.hint}</div>
    </div>
  );
}

function KeyField({ controller }: { readonly controller: PanelController }) {
  const t = useT();
  const apiKey = useStore(controller.store, (s) => s.panel.apiKey);
  return (
    <div className="value-row key-row">
      <label className="field-label">
        {t('guide:values.apiKeyRow')}
        <input
          className="text-input mono"
          // Always a password field: the key is never shown as text, not even on request.
          type="password"
          name="api-key"
          placeholder={t('guide:key.placeholder')}
          value={apiKey}
          onChange={(e) => controller.setKey(e.target.value)}
          {...NO_ASSIST}
          autoComplete="new-password"
        />
      </label>
      <div className="button-row">
        <Button size="sm" variant="ghost" disabled={apiKey === ''} onClick={controller.clearKey}>
          {t('guide:key.clear')}
        </Button>
      </div>
      <div className="field-hint">{t('guide:key.privacy')}</div>
    </div>
  );
}

function ReportView({ report }: { readonly report: ConnectivityReport }) {
  const t = useT();
  const { blocking, hints } = splitIssues(report.key);
  const list = (items: readonly string[]) => (
    <ul className="plain-list">
      {items.map((issue) => (
        <li key={issue}>{keyIssueText(issue)}</li>
      ))}
    </ul>
  );
  return (
    <div className="connectivity-report">
      {report.url.rule === 'invalid' ? (
        <Callout variant="danger">{urlRuleText('invalid')}</Callout>
      ) : (
        <>
          <CopyField label={t('guide:url.effective')} value={report.url.effectiveUrl} />
          {report.url.rule !== 'already_versioned' && <Callout variant="info">{urlRuleText(report.url.rule)}</Callout>}
          {report.url.warnings.length > 0 && (
            <Callout variant="warning" title={t('guide:url.warningsLabel')}>
              <ul className="plain-list">
                {report.url.warnings.map((w) => (
                  <li key={w}>{urlWarningText(w)}</li>
                ))}
              </ul>
            </Callout>
          )}
        </>
      )}
      {report.key.valid ? (
        <Callout variant="success">{t('guide:key.valid', { length: report.key.length })}</Callout>
      ) : (
        <Callout variant="danger" title={t('guide:key.invalid')}>
          {list(blocking)}
        </Callout>
      )}
      {hints.length > 0 && (
        <Callout variant="info" title={t('guide:key.hintLabel')}>
          {list(hints)}
        </Callout>
      )}
      {report.models && <ModelListSection list={report.models} />}
      {report.gateway && <GatewaySection check={report.gateway} />}
      {report.models?.gateway.ok && report.gateway && !report.gateway.ok && (
        <Callout variant="info">{t('guide:test.modelsOkProbeFailed')}</Callout>
      )}
      {!report.gateway && !report.models && <Callout variant="warning">{t('guide:test.notSent')}</Callout>}
    </div>
  );
}

export function ValuesCard({ controller, guide }: { readonly controller: PanelController; readonly guide: ConfigGuide }) {
  const t = useT();
  const panel = useStore(controller.store, (s) => s.panel);
  const test = useStore(controller.store, (s) => s.test);
  const { preset } = guide;
  const enabled = canTest(liveValues(panel), panel.apiKey);
  const runTest = () => void controller.testConnectivity();
  const effort = preset.reasoningEffortHint.trim();

  return (
    <Card
      title={t('guide:values.title')}
      description={panel.path === 'chatgpt_login' ? t('guide:values.descriptionLogin') : t('guide:values.description')}
    >
      <EditableRow
        field="providerName"
        label={t('guide:values.providerName')}
        hint={t('guide:values.providerNameHint')}
        value={panel.providerName}
        preset={preset.providerName}
        mono={false}
        onChange={(v) => controller.setField('providerName', v)}
      />
      <EditableRow
        field="baseUrl"
        label={t('guide:values.baseUrl')}
        hint={t('guide:values.baseUrlHint')}
        value={panel.baseUrl}
        preset={preset.baseUrl}
        onChange={(v) => controller.setField('baseUrl', v)}
      />
      {guide.tool === 'codex' ? (
        <CopyField label={t('guide:values.protocol')} value={protocolLabel(preset.protocol)} hint={t('guide:values.protocolHint')} mono={false} />
      ) : (
        <div className="value-row">
          <div className="field-label">{t('guide:values.protocol')}</div>
          <div className="field-hint">{t('guide:values.protocolNoteClaude')}</div>
        </div>
      )}
      <EditableRow
        field="model"
        label={t('guide:values.modelHint')}
        hint={panel.model === '' ? t('guide:values.modelHintEmpty') : ''}
        value={panel.model}
        preset={preset.modelHint}
        onChange={(v) => controller.setField('model', v)}
      />
      {effort && <CopyField label={t('guide:values.reasoningEffortHint')} value={effort} />}
      <KeyField controller={controller} />

      <div className="test-row">
        <Button variant="primary" disabled={!enabled} loading={test.loading} onClick={runTest}>
          {test.loading ? t('guide:test.testing') : t('guide:test.button')}
        </Button>
        <span className="field-hint">{enabled ? t('guide:test.description') : t('guide:test.needs')}</span>
      </div>
      <ErrorBox error={test.error} onRetry={runTest} />
      {test.data && <ReportView report={test.data} />}
    </Card>
  );
}
