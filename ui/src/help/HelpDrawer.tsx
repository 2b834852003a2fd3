import { useT } from '../i18n';
import { CloseIcon } from '../components/icons';
import { wizardStore } from '../stores/wizard';

/** The help drawer's place in the frame; its documents come with the help work. */
export function HelpDrawer() {
  const t = useT();
  return (
    <aside className="help-drawer" aria-label={t('help.panelTitle')}>
      <header className="help-drawer-head">
        <h2>{t('help.panelTitle')}</h2>
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          aria-label={t('help.closePanel')}
          title={t('help.closePanel')}
          onClick={wizardStore.closeHelp}
        >
          <CloseIcon />
        </button>
      </header>
    </aside>
  );
}
