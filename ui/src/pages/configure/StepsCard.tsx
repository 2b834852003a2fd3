// The numbered steps for doing it by hand in CC Switch, with the model chips and step checks.
import { checkResultMessage, errorClassLabel, guideStepBody, guideStepTitle, guideStepValues, useT } from '../../i18n';
import { Button } from '../../components/Button';
import { Callout } from '../../components/Callout';
import { Card } from '../../components/Card';
import { CopyField } from '../../components/CopyField';
import { ErrorBox } from '../../components/ErrorBox';
import { FixActionBar } from '../../components/FixActionBar';
import { StatusBadge } from '../../components/StatusBadge';
import { useStore } from '../../lib/store';
import type { PanelController } from './controller';
import { liveValues } from './panelState';
import { canTest, stepCopyValue, visibleSteps } from './rules';
import type { ConfigGuide, GuideStep } from '../../lib/guide';

function ModelChips({ controller }: { readonly controller: PanelController }) {
  const t = useT();
  const panel = useStore(controller.store, (s) => s.panel);
  const models = useStore(controller.store, (s) => s.models);
  const enabled = canTest(liveValues(panel), panel.apiKey);
  const fetch = () => void controller.fetchModels();
  const list = models.data;
  return (
    <div className="model-chips">
      <div className="test-row">
        <Button variant="secondary" size="sm" disabled={!enabled} loading={models.loading} onClick={fetch}>
          {models.loading ? t('guide:models.fetching') : t('guide:models.fetch')}
        </Button>
        <span className="field-hint">{enabled ? t('guide:models.hint') : t('guide:models.needsKey')}</span>
      </div>
      <ErrorBox error={models.error} onRetry={fetch} />
      {list && !list.gateway.ok && (
        <Callout variant="danger" title={list.gateway.errorClass ? errorClassLabel(list.gateway.errorClass) : undefined}>
          {list.gateway.message}
        </Callout>
      )}
      {list && list.gateway.ok && list.models.length === 0 && <Callout variant="info">{t('guide:models.empty')}</Callout>}
      {list && list.gateway.ok && list.models.length > 0 && (
        <div className="chip-list">
          <div className="field-label">{t('guide:models.listLabel')}</div>
          {list.models.map((model) => (
            <button
              key={model}
              type="button"
              className={['chip', 'mono', panel.model === model ? 'chip-selected' : ''].join(' ')}
              onClick={() => controller.pickModel(model)}
            >
              {model}
            </button>
          ))}
        </div>
      )}
      {panel.pickedModel !== null && <Callout variant="success">{t('guide:models.picked', { model: panel.pickedModel })}</Callout>}
    </div>
  );
}

function StepCheck({ controller, step }: { readonly controller: PanelController; readonly step: GuideStep }) {
  const t = useT();
  const state = useStore(controller.store, (s) => s.stepChecks[step.id]);
  const check = () => void controller.checkStep(step.id, step.verifyCheck ?? '');
  const result = state?.data;
  return (
    <div className="step-check">
      <Button size="sm" variant="secondary" loading={state?.loading} onClick={check}>
        {state?.loading ? t('guide:steps.checking') : t('guide:steps.checkDone')}
      </Button>
      {result && (
        <div className="step-check-result" data-status={result.status}>
          <StatusBadge status={result.status} />
          <span>{checkResultMessage(result)}</span>
          {result.fixes.length > 0 && <FixActionBar fixes={result.fixes} onRerun={check} />}
        </div>
      )}
      <ErrorBox error={state?.error} onRetry={check} />
    </div>
  );
}

export function StepsCard({ controller, guide }: { readonly controller: PanelController; readonly guide: ConfigGuide }) {
  const t = useT();
  const panel = useStore(controller.store, (s) => s.panel);
  const live = liveValues(panel);
  const steps = visibleSteps(guide, panel.path);
  return (
    <Card title={t('guide:steps.title')} description={t('guide:steps.description')}>
      <ol className="guide-steps">
        {steps.map((step, index) => {
          const values = guideStepValues({
            tool: guide.tool,
            protocol: guide.preset.protocol,
            modelHint: guide.preset.modelHint,
            params: step.params,
            live,
          });
          const copy = stepCopyValue(step, live);
          return (
            <li key={step.id} className="guide-step" data-step={step.id}>
              <span className="guide-step-number">{index + 1}</span>
              <div className="guide-step-content">
                <h3 className="guide-step-title">{guideStepTitle(step.code, values)}</h3>
                <p className="guide-step-body">{guideStepBody(step.code, values)}</p>
                {copy && <CopyField value={copy} />}
                {step.code === 'set_model' && <ModelChips controller={controller} />}
                {step.verifyCheck && <StepCheck controller={controller} step={step} />}
              </div>
            </li>
          );
        })}
      </ol>
    </Card>
  );
}
