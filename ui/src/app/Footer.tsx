import { useT } from '../i18n';
import { useAppInfo } from '../stores/appInfo';

export function Footer() {
  const t = useT();
  const logDir = useAppInfo((s) => s.info?.logDir);
  return (
    <footer className="app-footer">
      <span>{t('footer.copyright', { year: new Date().getFullYear() })}</span>
      {logDir && (
        <span className="footer-logdir selectable" title={logDir}>
          {t('footer.logDir', { path: logDir })}
        </span>
      )}
    </footer>
  );
}
