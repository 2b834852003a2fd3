import { useState } from 'react';
import { toolName, useT } from '../i18n';
import { Button } from '../components/Button';
import { Callout } from '../components/Callout';
import { WizardFooter } from '../components/WizardFooter';
import type { ToolId } from '../lib/steps';
import { useWizard, wizardStore } from '../stores/wizard';
import { activeTool } from './configure/rules';
import { ToolPanel } from './configure/ToolPanel';

export function ConfigurePage() {
  const t = useT();
  const selected = useWizard((s) => s.selectedTools);
  const [picked, setPicked] = useState<ToolId | null>(null);
  const tool = activeTool(selected, picked);

  return (
    <div className="page configure-page">
      <h1 className="page-title">{t('guide:title')}</h1>
      <p className="page-intro">{t('guide:intro')}</p>

      {selected.length > 1 && (
        <div className="tab-bar" role="tablist" aria-label={t('guide:tabs.label')}>
          {selected.map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={id === tool}
              className={['tab', id === tool ? 'tab-active' : ''].join(' ')}
              onClick={() => setPicked(id)}
            >
              {toolName(id)}
            </button>
          ))}
        </div>
      )}

      {/* A new key per tool: switching tabs starts the panel afresh. */}
      {tool ? <ToolPanel key={tool} tool={tool} /> : <Callout variant="warning">{t('welcome.selectTools')}</Callout>}

      <Callout
        variant="warning"
        title={t('guide:reminders.closeTerminals.title')}
        actions={
          <Button size="sm" variant="ghost" onClick={() => wizardStore.openHelp('verify')}>
            {t('guide:reminders.closeTerminals.help')}
          </Button>
        }
      >
        {t('guide:reminders.closeTerminals.body')}
      </Callout>
      <p className="field-hint">{t('guide:reminders.noWrite')}</p>

      <WizardFooter onBack={wizardStore.back} onNext={wizardStore.next} nextLabel={t('guide:footer.next')} />
    </div>
  );
}
