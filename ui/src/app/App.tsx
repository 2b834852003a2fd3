import { useEffect, useRef, type ComponentType } from 'react';
import { Button } from '../components/Button';
import { ErrorBoundary, PartFailed } from '../components/ErrorBoundary';
import { useT } from '../i18n';
import { HelpDrawer } from '../help/HelpDrawer';
import type { RailStep } from '../lib/steps';
import { ConfigurePage } from '../pages/ConfigurePage';
import { DonePage } from '../pages/DonePage';
import { EnvCheckPage } from '../pages/EnvCheckPage';
import { InstallPage } from '../pages/InstallPage';
import { VerifyPage } from '../pages/VerifyPage';
import { WelcomePage } from '../pages/WelcomePage';
import { appInfoStore, useAppInfo } from '../stores/appInfo';
import { useWizard, wizardStore } from '../stores/wizard';
import { Footer } from './Footer';
import { Header } from './Header';
import { StepRail } from './StepRail';

const PAGES: Record<RailStep, ComponentType> = {
  welcome: WelcomePage,
  env_check: EnvCheckPage,
  install: InstallPage,
  configure: ConfigurePage,
  verify: VerifyPage,
  done: DonePage,
};

export function App() {
  const error = useAppInfo((s) => s.error);
  useEffect(() => {
    void appInfoStore.bootstrap();
  }, []);
  return error === null ? <Frame /> : <StartupError message={error} />;
}

function Frame() {
  const step = useWizard((s) => s.step);
  const helpOpen = useWizard((s) => s.helpOpen);
  const Page = PAGES[step] ?? WelcomePage;
  const main = useRef<HTMLElement>(null);
  const shownStep = useRef(step);

  // Each page starts at its top, not where the previous one was scrolled to, and a page change
  // moves the focus to the new page's heading: otherwise it falls back to the document body and
  // keyboard and screen-reader users lose their place. The first page keeps the browser's focus.
  useEffect(() => {
    // Block body on purpose: newer browsers return a promise from scrollTo, which an effect
    // must not return.
    main.current?.scrollTo?.(0, 0);
    if (shownStep.current === step) return;
    shownStep.current = step;
    focusPageHeading(main.current);
  }, [step]);

  return (
    <div className="app">
      <Header />
      <div className="app-body">
        <StepRail />
        <main ref={main} className="app-main selectable">
          {/* A new boundary per step: another step starts without the failure of this one. */}
          <ErrorBoundary key={step} part="page" fallback={(retry) => <PartFailed onRetry={retry} />}>
            <Page />
          </ErrorBoundary>
        </main>
        {helpOpen && (
          <ErrorBoundary part="help drawer" fallback={(retry) => <HelpFailed onRetry={retry} />}>
            <HelpDrawer />
          </ErrorBoundary>
        )}
      </div>
      <Footer />
    </div>
  );
}

/** The help panel's place, holding the failure box; closing it is always possible. */
function HelpFailed({ onRetry }: { readonly onRetry: () => void }) {
  const t = useT();
  return (
    <aside className="help-drawer" aria-label={t('help.panelTitle')}>
      <PartFailed
        onRetry={onRetry}
        actions={
          <Button size="sm" variant="ghost" onClick={wizardStore.closeHelp}>
            {t('help.closePanel')}
          </Button>
        }
      />
    </aside>
  );
}

/** Focuses the page's top heading; it takes focus from script only, not from Tab. */
export function focusPageHeading(container: HTMLElement | null) {
  const heading = container?.querySelector<HTMLElement>('h1');
  if (!heading) return;
  heading.tabIndex = -1;
  heading.focus({ preventScroll: true });
}

/** Start-up failed: nothing else is shown, and the user has to restart the program. */
function StartupError({ message }: { readonly message: string }) {
  const t = useT();
  return (
    <div className="startup-error">
      <div className="startup-error-box" role="alert">
        <h1>{t('errors.title')}</h1>
        <p className="selectable">{t('errors.generic', { message })}</p>
      </div>
    </div>
  );
}
