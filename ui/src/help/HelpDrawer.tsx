import { lazy, Suspense, useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Button } from '../components/Button';
import { ErrorBox } from '../components/ErrorBox';
import { Spinner } from '../components/Spinner';
import { CloseIcon } from '../components/icons';
import { normaliseLanguageTag, useLanguage, useT } from '../i18n';
import { isStepId } from '../lib/steps';
import type { DocSection } from '../lib/types';
import { useWizard, wizardStore } from '../stores/wizard';
import { docsStore, pageKey, useDocs } from './docsStore';
import { chooseSection, dropRepeatedTitle, filterSections, findSection, isReachable, treeOrder } from './rules';

// The markdown renderer is the largest part of the interface and only the help
// panel needs it: it loads when a document is first shown.
const DocumentView = lazy(() => import('./DocumentView').then((m) => ({ default: m.DocumentView })));

/** What the drawer last acted on; kept while the drawer is closed, so reopening changes nothing by itself. */
const acted: { lang?: string; requestId?: number } = {};

/** Forgets what the drawer acted on (tests start from a drawer never shown). */
export function resetHelpDrawerMemory(): void {
  delete acted.lang;
  delete acted.requestId;
}

/** The help panel: a searchable tree of topics and the selected topic's document. */
export function HelpDrawer() {
  const t = useT('help');
  const lang = normaliseLanguageTag(useLanguage()) ?? 'zh-CN';
  const requestId = useWizard((s) => s.helpRequestId);
  const index = useDocs((s) => s.index[lang]);
  const selectedId = useDocs((s) => s.selected[lang]);
  const pages = useDocs((s) => s.pages);
  const [query, setQuery] = useState('');
  const [treeShown, setTreeShown] = useState(true);
  // Counts requests to bring the reader to the topic list (from a page that cannot be shown).
  const [topicsRequest, setTopicsRequest] = useState(0);
  const panel = useRef<HTMLElement>(null);
  const tree = useRef<HTMLElement>(null);

  useEffect(() => {
    void docsStore.loadIndex(lang);
  }, [lang]);

  useEffect(() => {
    if (selectedId) void docsStore.loadPage(lang, selectedId);
  }, [lang, selectedId]);

  // Where the reader came from: closing the drawer gives the focus back there.
  const opener = useRef<Element | null>(null);

  // A help link may sit in a dialog: the panel takes the focus so the reader lands on the answer.
  useEffect(() => {
    const active = document.activeElement;
    if (active && active !== document.body && !panel.current?.contains(active)) opener.current = active;
    panel.current?.focus();
  }, [requestId]);

  // The drawer's own focus goes with it; without this it would fall to the top of the document.
  useEffect(() => {
    const node = panel.current;
    return () => {
      const active = document.activeElement;
      if (active && active !== document.body && !node?.contains(active)) return;
      const back = opener.current;
      const target =
        back instanceof HTMLElement && back.isConnected ? back : document.querySelector<HTMLElement>('[data-help-toggle]');
      target?.focus();
    };
  }, []);

  // The list may have been hidden: it is shown first, then the current topic takes the focus.
  useEffect(() => {
    if (topicsRequest === 0) return;
    const list = tree.current;
    (list?.querySelector<HTMLElement>('.help-tree-item.selected') ?? list?.querySelector<HTMLElement>('.help-tree-item'))?.focus();
  }, [topicsRequest]);
  const showTopics = useCallback(() => {
    setTreeShown(true);
    setTopicsRequest((n) => n + 1);
  }, []);

  const sections = index?.data?.sections;
  useEffect(() => {
    if (!sections) return;
    const requestChanged = acted.requestId !== requestId;
    const languageChanged = acted.lang !== lang;
    if (!requestChanged && !languageChanged) return;
    const wizard = wizardStore.getState();
    const selected = docsStore.getState().selected;
    const id = chooseSection({
      sections,
      firstTime: acted.lang === undefined,
      requestChanged,
      languageChanged,
      requestedId: wizard.helpSectionId,
      currentStep: wizard.step,
      previousLanguageSelected: acted.lang === undefined ? undefined : selected[acted.lang],
      selected: selected[lang],
    });
    acted.lang = lang;
    acted.requestId = requestId;
    if (id) docsStore.select(lang, id);
  }, [sections, requestId, lang]);

  const searching = query.trim() !== '';
  // A search looks through the text of every page, not only of those opened so far.
  useEffect(() => {
    if (!searching || !sections) return;
    for (const section of treeOrder(sections)) void docsStore.loadPage(lang, section.id);
  }, [searching, sections, lang]);

  // A first Escape in a filled search box empties it; otherwise Escape closes the drawer.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || event.defaultPrevented) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.target instanceof HTMLInputElement && event.target.type === 'search' && query !== '') setQuery('');
    else wizardStore.closeHelp();
  };

  const loadedMarkdown = (id: string) => pages[pageKey(lang, id)]?.data?.markdown;
  const visible = sections ? filterSections(sections, query, loadedMarkdown) : [];
  const selectedPage = selectedId ? pages[pageKey(lang, selectedId)] : undefined;
  const source = selectedPage?.data?.source ?? index?.data?.source;

  return (
    <aside ref={panel} className="help-drawer" aria-label={t('common:help.panelTitle')} tabIndex={-1} onKeyDown={onKeyDown}>
      <header className="help-drawer-head">
        <h2>{t('common:help.panelTitle')}</h2>
        {index?.data && source && (
          <span className={`badge help-source help-source-${source}`} title={t('source.label')} data-source={source}>
            {t(`source.${source}`)}
          </span>
        )}
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          aria-label={t('common:help.closePanel')}
          title={t('common:help.closePanel')}
          onClick={wizardStore.closeHelp}
        >
          <CloseIcon />
        </button>
      </header>

      <div className="help-search">
        <input
          type="search"
          value={query}
          placeholder={t('search.placeholder')}
          aria-label={t('search.label')}
          onChange={(e) => setQuery(e.target.value)}
        />
        <button
          type="button"
          className="btn btn-ghost btn-sm"
          disabled={searching}
          onClick={() => setTreeShown((shown) => !shown)}
        >
          {treeShown || searching ? t('tree.hide') : t('tree.show')}
        </button>
      </div>

      {(treeShown || searching) && sections && (
        <nav ref={tree} className="help-tree" aria-label={t('tree.label')}>
          {visible.length > 0 ? (
            <SectionTree sections={visible} selectedId={selectedId} onSelect={(id) => docsStore.select(lang, id)} />
          ) : (
            <p className="help-tree-empty">
              {searching ? t('search.noResults', { query: query.trim() }) : t('state.empty')}
            </p>
          )}
        </nav>
      )}

      <div className="help-body">
        <DrawerBody lang={lang} selectedId={selectedId} onShowTopics={showTopics} />
      </div>
    </aside>
  );
}

function SectionTree({
  sections,
  selectedId,
  onSelect,
}: {
  readonly sections: readonly DocSection[];
  readonly selectedId: string | undefined;
  readonly onSelect: (id: string) => void;
}) {
  return (
    <ul>
      {sections.map((s) => (
        <li key={s.id}>
          <button
            type="button"
            className={s.id === selectedId ? 'help-tree-item selected' : 'help-tree-item'}
            aria-current={s.id === selectedId ? 'true' : undefined}
            onClick={() => onSelect(s.id)}
          >
            {s.title}
          </button>
          {(s.children ?? []).length > 0 && (
            <SectionTree sections={s.children} selectedId={selectedId} onSelect={onSelect} />
          )}
        </li>
      ))}
    </ul>
  );
}

function DrawerBody({
  lang,
  selectedId,
  onShowTopics,
}: {
  readonly lang: string;
  readonly selectedId: string | undefined;
  readonly onShowTopics: () => void;
}) {
  const t = useT('help');
  const index = useDocs((s) => s.index[lang]);
  if (!index?.data) {
    if (index?.error) {
      return <ErrorBox error={index.error} title={t('state.loadFailed')} onRetry={() => void docsStore.loadIndex(lang, true)} />;
    }
    return (
      <p className="help-loading">
        <Spinner label={t('state.loading')} /> {t('state.loading')}
      </p>
    );
  }
  if (index.data.sections.length === 0) return <p>{t('state.empty')}</p>;
  const section = selectedId ? findSection(index.data.sections, selectedId) : undefined;
  return section ? <Article lang={lang} section={section} sections={index.data.sections} onShowTopics={onShowTopics} /> : null;
}

function Article({
  lang,
  section,
  sections,
  onShowTopics,
}: {
  readonly lang: string;
  readonly section: DocSection;
  readonly sections: readonly DocSection[];
  readonly onShowTopics: () => void;
}) {
  const t = useT('help');
  const page = useDocs((s) => s.pages[pageKey(lang, section.id)]);
  const furthestStep = useWizard((s) => s.furthestStep);
  const onSection = useCallback((id: string) => docsStore.select(lang, id), [lang]);
  const onStep = useCallback((step: string) => {
    if (isStepId(step)) wizardStore.goTo(step);
  }, []);
  const title = page?.data?.title ?? section.title;
  const step = section.wizardStep;

  return (
    <article className="help-article" data-section={section.id}>
      <h1 className="help-article-title">{title}</h1>
      {step && isStepId(step) && (
        <Button
          size="sm"
          variant="secondary"
          disabled={!isReachable(step, furthestStep)}
          title={isReachable(step, furthestStep) ? undefined : t('actions.goToStepLocked')}
          onClick={() => wizardStore.goTo(step)}
        >
          {t('actions.goToStep', { step: t(`common:steps.${step}`) })}
        </Button>
      )}
      {page?.error && (
        <ErrorBox error={page.error} onRetry={() => void docsStore.loadPage(lang, section.id, true)} />
      )}
      {page?.loading && !page.data && (
        <p className="help-loading">
          <Spinner label={t('state.loadingPage')} /> {t('state.loadingPage')}
        </p>
      )}
      {page?.data && (
        <div className={page.loading ? 'help-page reloading' : 'help-page'}>
          <Suspense
            fallback={
              <p className="help-loading">
                <Spinner label={t('state.loadingPage')} /> {t('state.loadingPage')}
              </p>
            }
          >
            <DocumentView
              markdown={dropRepeatedTitle(page.data.markdown, title)}
              sections={sections}
              onStep={onStep}
              onSection={onSection}
              onShowTopics={onShowTopics}
            />
          </Suspense>
        </div>
      )}
    </article>
  );
}
