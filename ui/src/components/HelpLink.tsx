import type { ReactNode } from 'react';
import { useT } from '../i18n';
import { wizardStore } from '../stores/wizard';
import { HelpIcon } from './icons';

/** Opens the help drawer at a section. */
export function HelpLink({ sectionId, children }: { readonly sectionId: string; readonly children?: ReactNode }) {
  const t = useT();
  return (
    <button type="button" className="link help-link" onClick={() => wizardStore.openHelp(sectionId)}>
      <HelpIcon size={14} />
      {children ?? t('actions.learnMore')}
    </button>
  );
}
