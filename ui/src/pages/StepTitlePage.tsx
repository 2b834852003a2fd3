import { useT } from '../i18n';
import { WizardFooter } from '../components/WizardFooter';
import { wizardStore } from '../stores/wizard';

/** A page that so far shows only its title, with the way back and on, so it is never a dead end. */
export function StepTitlePage({ titleKey }: { readonly titleKey: string }) {
  const t = useT();
  return (
    <div className="page">
      <h1 className="page-title">{t(titleKey)}</h1>
      <WizardFooter onBack={wizardStore.back} onNext={wizardStore.next} />
    </div>
  );
}
