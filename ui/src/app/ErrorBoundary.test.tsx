// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { initTransport } from '../lib/transport';
import { errorName } from '../components/ErrorBoundary';
import { appInfoStore } from '../stores/appInfo';
import { wizardStore } from '../stores/wizard';
import { App } from './App';
import { ROOT_ERROR_OPTIONS } from './rootErrors';

// The environment check page and the help drawer stand in for any part that throws while
// rendering; the message carries a key, as a careless one might.
const failing = vi.hoisted(() => ({ page: false, help: false, secret: 'sk-canary-boundary-0123456789abcdef' }));
vi.mock('../pages/EnvCheckPage', () => ({
  EnvCheckPage: () => {
    if (failing.page) throw new TypeError(`cannot read the key ${failing.secret}`);
    return <h1>Checks page</h1>;
  },
}));
vi.mock('../help/HelpDrawer', () => ({
  HelpDrawer: () => {
    if (failing.help) throw new Error(`help failed near ${failing.secret}`);
    return <aside aria-label="Help">Help content</aside>;
  },
}));

let logged: string[] = [];

beforeEach(() => {
  failing.page = false;
  failing.help = false;
  logged = [];
  for (const level of ['error', 'warn', 'log', 'info'] as const) {
    vi.spyOn(console, level).mockImplementation((...args: unknown[]) => void logged.push(args.map(String).join(' ')));
  }
  const answers: Record<string, unknown> = {
    get_app_info: { version: '0.1.0', localeHint: 'en', logDir: '/l', platform: 'linux' },
    // Telemetry configured, so that the welcome page asks for the opt-in.
    get_app_config: { telemetry: { enabled: true, endpoint: 'https://t.example/e', flushIntervalSeconds: 30 } },
  };
  initTransport({ invoke: async (name) => (answers[name] ?? null) as never, listen: async () => () => {} });
  i18n.setLanguage('en');
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  wizardStore.reset();
  appInfoStore.setState({ error: null });
  i18n.setLanguage('zh-CN');
});

async function startApp() {
  // The window's root reports errors as the production root does.
  render(<App />, { onCaughtError: ROOT_ERROR_OPTIONS.onCaughtError });
  await act(async () => {});
}

const main = () => document.querySelector('main')!;

describe('a part that fails while rendering', () => {
  it('a page: its box replaces only the page, the answers stay, Try again renders it afresh', async () => {
    await startApp();
    fireEvent.click(screen.getByLabelText('Allow anonymous usage statistics'));
    fireEvent.click(screen.getByLabelText('Claude Code'));
    failing.page = true;
    act(() => wizardStore.next());

    const box = within(main()).getByRole('alert');
    expect(box.textContent).toContain('This part of the window stopped working');
    // The rest of the window is still there and usable.
    expect(screen.getByRole('navigation')).toBeTruthy();
    expect(screen.getByText('Version 0.1.0')).toBeTruthy();
    expect(wizardStore.getState()).toMatchObject({ step: 'env_check', selectedTools: ['codex'], telemetryOptIn: true });

    // Still failing: the box comes back.
    fireEvent.click(within(box).getByRole('button', { name: 'Try again' }));
    expect(within(main()).getByRole('alert')).toBeTruthy();
    failing.page = false;
    fireEvent.click(within(main()).getByRole('button', { name: 'Try again' }));
    expect(within(main()).getByRole('heading', { name: 'Checks page' })).toBeTruthy();
    expect(within(main()).queryByRole('alert')).toBeNull();

    act(() => wizardStore.back());
    expect(screen.getByLabelText<HTMLInputElement>('Allow anonymous usage statistics').checked).toBe(true);
    expect(screen.getByLabelText<HTMLInputElement>('Claude Code').checked).toBe(false);
  });

  it('another step starts without the failure of the last one', async () => {
    await startApp();
    failing.page = true;
    act(() => wizardStore.next());
    expect(within(main()).getByRole('alert')).toBeTruthy();
    failing.page = false;
    act(() => wizardStore.back());
    act(() => wizardStore.next());
    expect(within(main()).getByRole('heading', { name: 'Checks page' })).toBeTruthy();
  });

  it('the help drawer: its box sits in the drawer, the page stays, Close and Try again work', async () => {
    await startApp();
    failing.help = true;
    act(() => wizardStore.openHelp());
    const drawer = screen.getByRole('complementary', { name: 'Help' });
    expect(within(drawer).getByRole('alert').textContent).toContain('This part of the window stopped working');
    expect(within(main()).getByRole('heading', { level: 1 }).textContent).toBe('Welcome to Quillmarsh Vidodivazu');

    failing.help = false;
    fireEvent.click(within(drawer).getByRole('button', { name: 'Try again' }));
    expect(screen.getByText('Help content')).toBeTruthy();

    failing.help = true;
    act(() => wizardStore.closeHelp());
    act(() => wizardStore.openHelp());
    fireEvent.click(within(screen.getByRole('complementary')).getByRole('button', { name: 'Close help' }));
    expect(wizardStore.getState().helpOpen).toBe(false);
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it('logs which part failed and the kind of error, never its message', async () => {
    await startApp();
    failing.page = true;
    failing.help = true;
    act(() => wizardStore.next());
    act(() => wizardStore.openHelp());
    expect(logged.filter((line) => line.includes(failing.secret))).toEqual([]);
    expect(logged).toContain('page failed: TypeError');
    expect(logged).toContain('help drawer failed: Error');
  });

  it.each([
    ['an error type by its name', new TypeError('x'), 'TypeError'],
    ['a name that is no identifier as Error', Object.assign(new Error('x'), { name: `key ${failing.secret}` }), 'Error'],
    ['thrown text by its type', `thrown text ${failing.secret}`, 'string'],
    ['null', null, 'null'],
  ])('logs %s', (_case, error, name) => {
    expect(errorName(error)).toBe(name);
  });
});

