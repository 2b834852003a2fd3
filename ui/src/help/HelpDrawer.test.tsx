// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import { createFakeTransport, type FakeTransport } from '../lib/transport.fixture';
import { initTransport } from '../lib/transport';
import { useWizard, wizardStore } from '../stores/wizard';
import { docsStore } from './docsStore';
import { indexFor, pageFor } from './fixtures';
import { HelpDrawer, resetHelpDrawerMemory } from './HelpDrawer';

function Frame() {
  return useWizard((s) => s.helpOpen) ? <HelpDrawer /> : null;
}

let backend: FakeTransport;
const pages: Record<string, string> = {};

beforeEach(() => {
  i18n.setLanguage('en');
  wizardStore.reset();
  docsStore.reset();
  resetHelpDrawerMemory();
  backend = createFakeTransport({
    fetch_docs_index: ({ lang }) => indexFor(String(lang)),
    fetch_doc_page: ({ id, lang }) => pageFor(String(id), String(lang), pages[`${lang}/${id}`]),
  });
  initTransport(backend);
});
afterEach(() => {
  cleanup();
  for (const key of Object.keys(pages)) delete pages[key];
});

async function open(sectionId: string | null = null) {
  await act(async () => wizardStore.openHelp(sectionId));
  // The document renderer loads on first use.
  await act(async () => {
    await import('./DocumentView');
  });
}

const article = () => document.querySelector('article');
const tree = () => screen.getByRole('navigation', { name: 'Topics' });

describe('help drawer', () => {
  it('opens at the first section of the current step, shows the title once and the source', async () => {
    wizardStore.goTo('install');
    render(<Frame />);
    await open();
    expect(article()?.getAttribute('data-section')).toBe('install-node');
    expect(within(article()!).getAllByText('Install Node.js')).toHaveLength(1);
    expect(within(article()!).getByText('Text of install-node.')).toBeTruthy();
    const badge = screen.getByText('Built-in copy');
    expect(badge.getAttribute('title')).toBe('Where this content comes from');
    expect(within(tree()).getByRole('button', { name: 'Install Node.js' }).getAttribute('aria-current')).toBe('true');
    expect(document.activeElement).toBe(screen.getByRole('complementary'));

    fireEvent.click(screen.getByRole('button', { name: 'Close help' }));
    expect(wizardStore.getState().helpOpen).toBe(false);
  });

  it('follows every new help request, even for the same section twice', async () => {
    render(<Frame />);
    await open('one-click');
    expect(article()?.getAttribute('data-section')).toBe('one-click');
    fireEvent.click(within(tree()).getByRole('button', { name: 'FAQ' }));
    await act(async () => {});
    expect(article()?.getAttribute('data-section')).toBe('faq');
    await open('one-click');
    expect(article()?.getAttribute('data-section')).toBe('one-click');
    // Closing and reopening from the header keeps what was shown.
    await act(async () => wizardStore.closeHelp());
    await open();
    expect(article()?.getAttribute('data-section')).toBe('one-click');
    expect(backend.names().filter((n) => n === 'fetch_docs_index')).toHaveLength(1);
  });

  it('keeps the section when the language changes', async () => {
    render(<Frame />);
    await open('verify');
    await act(async () => i18n.setLanguage('zh-CN'));
    expect(backend.argsOf('fetch_docs_index')).toEqual({ lang: 'zh-CN' });
    expect(article()?.getAttribute('data-section')).toBe('verify');
    expect(within(article()!).getByRole('heading', { level: 1 }).textContent).toBe('生效与验证');
    expect(screen.getByText('内置副本')).toBeTruthy();
  });

  it('searches the titles and the text of every page, fetching each page once', async () => {
    pages['en/faq'] = '# FAQ\n\nThe word marmalade lives here.';
    pages['en/verify'] = '# Apply & verify\n\nAlso marmalade.';
    render(<Frame />);
    await open('overview');
    const search = screen.getByRole('searchbox', { name: 'Search help' });
    const type = (value: string) => act(async () => fireEvent.change(search, { target: { value } }));
    // Neither page was opened: their text is searched all the same.
    await type('MARMALADE');
    expect(within(tree()).getAllByRole('button').map((b) => b.textContent)).toEqual(['Apply & verify', 'FAQ']);
    await type('node');
    expect(within(tree()).getAllByRole('button').map((b) => b.textContent)).toEqual(['Install Node.js']);
    await type('  quince ');
    expect(within(tree()).getByText('No topics match “quince”')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Hide topics' })).toHaveProperty('disabled', true);
    const fetched = backend.calls.filter((c) => c.name === 'fetch_doc_page').map((c) => String(c.args?.id));
    expect(fetched.sort()).toEqual(['configure-cc-switch', 'env-check', 'faq', 'install-cli', 'install-node', 'one-click', 'overview', 'troubleshooting', 'verify']);

    fireEvent.change(search, { target: { value: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'Hide topics' }));
    expect(screen.queryByRole('navigation', { name: 'Topics' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Show topics' }));
    expect(tree()).toBeTruthy();
  });

  it.each([
    ['Escape', () => fireEvent.keyDown(screen.getByRole('complementary'), { key: 'Escape' })],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close help' }))],
  ])('closes on %s and gives the focus back to where help was asked for', async (_, close) => {
    render(
      <>
        <button type="button">Where help was asked for</button>
        <Frame />
      </>,
    );
    const opener = screen.getByRole('button', { name: 'Where help was asked for' });
    opener.focus();
    await open();
    expect(document.activeElement).toBe(screen.getByRole('complementary'));
    await act(async () => close());
    expect(wizardStore.getState().helpOpen).toBe(false);
    expect(document.activeElement).toBe(opener);
  });

  it('empties a filled search box on the first Escape and closes on the second', async () => {
    render(<Frame />);
    await open();
    const search = screen.getByRole('searchbox', { name: 'Search help' });
    fireEvent.change(search, { target: { value: 'node' } });
    fireEvent.keyDown(search, { key: 'Escape' });
    expect((search as HTMLInputElement).value).toBe('');
    expect(wizardStore.getState().helpOpen).toBe(true);
    await act(async () => fireEvent.keyDown(search, { key: 'Escape' }));
    expect(wizardStore.getState().helpOpen).toBe(false);
  });

  it('jumps to a section’s step once the wizard has reached it', async () => {
    render(<Frame />);
    await open('troubleshooting');
    const go = screen.getByRole('button', { name: 'Go to this step: Diagnose' });
    expect(go).toHaveProperty('disabled', true);
    expect(go.getAttribute('title')).toBe('Reach this step in the wizard first.');
    await act(async () => {
      wizardStore.goTo('verify');
      wizardStore.goTo('welcome');
    });
    expect(go).toHaveProperty('disabled', false);
    fireEvent.click(go);
    expect(wizardStore.getState().step).toBe('verify');
  });

  it('follows links to other topics and to wizard steps inside a page', async () => {
    pages['en/overview'] = '# Welcome & overview\n\nSee [the questions](./faq.md#top) or [configure](wizard://configure/).';
    render(<Frame />);
    await open('overview');
    fireEvent.click(screen.getByRole('button', { name: 'configure →' }));
    expect(wizardStore.getState().step).toBe('configure');
    fireEvent.click(screen.getByRole('button', { name: 'the questions' }));
    await act(async () => {});
    expect(article()?.getAttribute('data-section')).toBe('faq');
  });

  it('shows load failures with Retry, and an empty index as such', async () => {
    let fail = true;
    backend.answer('fetch_docs_index', ({ lang }) =>
      fail ? Promise.reject({ code: 'serde', message: 'serialization error: bad', params: {} }) : indexFor(String(lang)));
    backend.answer('fetch_doc_page', () => Promise.reject({ code: 'http', message: 'http 500 from x', params: { status: '500', url: 'x' } }));
    render(<Frame />);
    await open('faq');
    expect(screen.getByText('Help could not be loaded')).toBeTruthy();
    expect(screen.queryByRole('navigation', { name: 'Topics' })).toBeNull();
    fail = false;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Retry' })));
    expect(article()?.getAttribute('data-section')).toBe('faq');
    // The page failed: its own Retry, and the tree stays usable.
    expect(within(article()!).getByRole('button', { name: 'Retry' })).toBeTruthy();
    expect(tree()).toBeTruthy();

    backend.answer('fetch_docs_index', () => ({ sections: [], fetchedAt: '', source: 'remote' }));
    await act(async () => {
      docsStore.reset();
      i18n.setLanguage('zh-CN');
    });
    expect(article()).toBeNull();
    expect(screen.getAllByText('暂无帮助主题。').length).toBeGreaterThan(0);
  });

  it('refuses a page that would stop the renderer and leads back to the hidden topic list', async () => {
    pages['en/faq'] = `# FAQ\n${'>'.repeat(20_000)}`;
    render(<Frame />);
    await open('faq');
    fireEvent.click(screen.getByRole('button', { name: 'Hide topics' }));
    expect(screen.queryByRole('navigation', { name: 'Topics' })).toBeNull();
    const refusal = within(article()!).getByRole('alert');
    expect(refusal.textContent).toContain('This help page cannot be shown safely');
    expect(article()!.querySelector('.doc-body')).toBeNull();

    fireEvent.click(within(refusal).getByRole('button', { name: 'Show all help topics' }));
    expect(document.activeElement).toBe(within(tree()).getByRole('button', { name: 'FAQ' }));
  });
});

