import { applyLanguage, languageButtonLabel, toggledLanguage, useLanguage, useT } from '../i18n';
import { ExternalLink } from '../components/ExternalLink';
import { HelpIcon, Logo } from '../components/icons';
import { COMPANY_DOMAIN, COMPANY_HOME_URL } from '../lib/company';
import { useAppInfo } from '../stores/appInfo';
import { useWizard, wizardStore } from '../stores/wizard';

export function Header() {
  const t = useT();
  const language = useLanguage();
  const version = useAppInfo((s) => s.info?.version);
  const helpOpen = useWizard((s) => s.helpOpen);

  const toggleHelp = () => (helpOpen ? wizardStore.closeHelp() : wizardStore.openHelp());

  return (
    <header className="app-header">
      <div className="app-header-start">
        <Logo />
        <span className="app-name">{t('app.name')}</span>
        {version && <span className="app-version">{t('app.version', { version })}</span>}
        <ExternalLink url={COMPANY_HOME_URL} className="company-link">
          {COMPANY_DOMAIN}
        </ExternalLink>
      </div>
      <div className="app-header-end">
        {/* The name holds the shown text, so that a user who says what they see ("EN") finds the button. */}
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          aria-label={t('app.languageName', { label: languageButtonLabel(language) })}
          title={t('app.language')}
          onClick={() => applyLanguage(toggledLanguage(language))}
        >
          {languageButtonLabel(language)}
        </button>
        <button type="button" className="btn btn-ghost btn-sm" aria-pressed={helpOpen} onClick={toggleHelp} data-help-toggle>
          <HelpIcon />
          {t('actions.help')}
        </button>
      </div>
    </header>
  );
}
