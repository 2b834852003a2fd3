import { useT } from '../i18n';

/** A page that so far shows only its title. */
export function StepTitlePage({ titleKey }: { readonly titleKey: string }) {
  const t = useT();
  return (
    <div className="page">
      <h1 className="page-title">{t(titleKey)}</h1>
    </div>
  );
}
