import { applyLanguage, languageButtonLabel, toggledLanguage, useLanguage, useT } from './i18n';

/** Stand-in until the wizard frame arrives: shows the product name and the language switch. */
export function App() {
  const t = useT();
  const language = useLanguage();
  return (
    <main>
      <header>
        <h1>{t('app.name')}</h1>
        <button
          type="button"
          aria-label={t('app.language')}
          title={t('app.language')}
          onClick={() => applyLanguage(toggledLanguage(language))}
        >
          {languageButtonLabel(language)}
        </button>
      </header>
      <p>{t('app.tagline')}</p>
    </main>
  );
}
