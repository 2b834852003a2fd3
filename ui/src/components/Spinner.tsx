import { useT } from '../i18n';

/** A turning ring; announced with the caller's label or "Loading…". */
export function Spinner({ label, size = 16 }: { readonly label?: string; readonly size?: number }) {
  const t = useT();
  return (
    <span className="spinner" role="status" aria-label={label ?? t('ui.loading')} style={{ width: size, height: size }} />
  );
}
