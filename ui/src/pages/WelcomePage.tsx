import { useState } from 'react';
import { useT } from '../i18n';
import { Card } from '../components/Card';
import { WizardFooter } from '../components/WizardFooter';
import { TOOL_IDS, type ToolId } from '../lib/steps';
import { telemetryConfigured } from '../lib/telemetry';
import { useAppInfo } from '../stores/appInfo';
import { useWizard, wizardStore } from '../stores/wizard';
import { startWizard } from './startWizard';

const DO_ITEMS = ['check', 'install', 'guide', 'verify'] as const;
const DONT_ITEMS = ['noConfigWrite', 'noEnvEdit', 'noKeyStorage'] as const;

/** Ticking appends (so the order of ticking is kept), unticking removes. */
export function toggledTools(selected: readonly ToolId[], tool: ToolId, ticked: boolean): ToolId[] {
  const without = selected.filter((id) => id !== tool);
  return ticked ? [...without, tool] : without;
}

export function WelcomePage() {
  const t = useT();
  const config = useAppInfo((s) => s.config);
  const selectedTools = useWizard((s) => s.selectedTools);
  const telemetryOptIn = useWizard((s) => s.telemetryOptIn);
  const [starting, setStarting] = useState(false);

  const start = async () => {
    setStarting(true);
    try {
      await startWizard(config, telemetryOptIn, wizardStore.goTo);
    } finally {
      setStarting(false);
    }
  };

  return (
    <div className="page">
      <h1 className="page-title">{t('welcome.title')}</h1>
      <p className="page-intro">{t('welcome.intro')}</p>

      <div className="card-pair">
        <Card title={t('welcome.whatWeDo')}>
          <ul className="plain-list">
            {DO_ITEMS.map((item) => (
              <li key={item}>{t(`welcome.whatWeDoItems.${item}`)}</li>
            ))}
          </ul>
        </Card>
        <Card title={t('welcome.whatWeDont')}>
          <ul className="plain-list">
            {DONT_ITEMS.map((item) => (
              <li key={item}>{t(`welcome.whatWeDontItems.${item}`)}</li>
            ))}
          </ul>
        </Card>
      </div>

      <Card title={t('welcome.selectTools')}>
        {TOOL_IDS.map((tool) => (
          <div key={tool} className="check-row">
            <label>
              <input
                type="checkbox"
                checked={selectedTools.includes(tool)}
                onChange={(e) => wizardStore.setSelectedTools(toggledTools(selectedTools, tool, e.target.checked))}
              />
              {t(`tools.${tool}`)}
            </label>
            {tool === 'codex' && <p className="field-hint checkbox-hint">{t('welcome.codexClientHint')}</p>}
          </div>
        ))}
      </Card>

      {telemetryConfigured(config) && (
        <Card>
          <p>{t('welcome.telemetryNotice')}</p>
          <label className="check-row">
            <input
              type="checkbox"
              checked={telemetryOptIn}
              onChange={(e) => wizardStore.setTelemetryOptIn(e.target.checked)}
            />
            {t('welcome.telemetryOptIn')}
          </label>
        </Card>
      )}

      <WizardFooter
        onNext={() => void start()}
        nextLabel={t('welcome.start')}
        nextDisabled={selectedTools.length === 0}
        nextLoading={starting}
      />
    </div>
  );
}
