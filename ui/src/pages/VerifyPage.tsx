import { useState } from 'react';
import { useT } from '../i18n';
import { Callout } from '../components/Callout';
import { WizardFooter } from '../components/WizardFooter';
import { useWizard, wizardStore } from '../stores/wizard';
import { VerifyCard } from './verify/VerifyCard';
import { allVerified } from './verify/rules';

export function VerifyPage() {
  const t = useT();
  const selectedTools = useWizard((s) => s.selectedTools);
  const results = useWizard((s) => s.verifyResults);
  // Unticked whenever the page is shown.
  const [finishAnyway, setFinishAnyway] = useState(false);
  const allOk = allVerified(selectedTools, results);

  return (
    <div className="page verify-page">
      <h1 className="page-title">{t('verify:title')}</h1>
      <p className="page-intro">{t('verify:intro')}</p>
      <Callout variant="warning" title={t('verify:reminder.title')}>
        {t('verify:reminder.body')}
      </Callout>
      {selectedTools.map((tool) => (
        <VerifyCard key={tool} tool={tool} />
      ))}
      <WizardFooter
        onBack={wizardStore.back}
        onNext={wizardStore.next}
        nextDisabled={!allOk && !finishAnyway}
        nextLabel={t('verify:footer.next')}
      >
        {allOk ? (
          <span className="text-success">{t('verify:footer.allOk')}</span>
        ) : (
          <label className="check-row">
            <input type="checkbox" checked={finishAnyway} onChange={(e) => setFinishAnyway(e.target.checked)} />
            {t('verify:actions.finishAnyway')}
          </label>
        )}
      </WizardFooter>
    </div>
  );
}
