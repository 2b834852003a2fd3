import { useT } from '../i18n';
import { Callout } from '../components/Callout';
import { WizardFooter } from '../components/WizardFooter';
import { wizardStore } from '../stores/wizard';

/** A step this version does not offer yet: it says so, and the way back stays open. */
export function StepTitlePage({ titleKey }: { readonly titleKey: string }) {
  const t = useT();
  return (
    <div className="page">
      <h1 className="page-title">{t(titleKey)}</h1>
      <Callout variant="info">{t('ui.notBuiltYet')}</Callout>
      <WizardFooter onBack={wizardStore.back} onNext={wizardStore.next} />
    </div>
  );
}
