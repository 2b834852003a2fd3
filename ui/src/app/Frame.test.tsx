// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import { initTransport } from '../lib/transport';
import type { AppConfig } from '../lib/types';
import { appInfoStore } from '../stores/appInfo';
import { wizardStore } from '../stores/wizard';
import { App } from './App';

afterEach(() => {
  cleanup();
  wizardStore.reset();
  i18n.setLanguage('zh-CN');
});

describe('frame', () => {
  it('shows version, log directory and the language of the locale hint; the header buttons work', async () => {
    const answers: Record<string, unknown> = {
      get_app_info: { version: '0.1.0', localeHint: 'en', logDir: '/home/u/logs', platform: 'linux' },
      get_app_config: { telemetry: { enabled: false, endpoint: '', flushIntervalSeconds: 30 } },
    };
    initTransport({ invoke: async (name) => answers[name] as never, listen: async () => () => {} });
    render(<App />);
    await act(async () => {});

    expect(screen.getByText('Version 0.1.0')).toBeTruthy();
    expect(screen.getByText('Log directory: /home/u/logs').getAttribute('title')).toBe('/home/u/logs');
    expect(document.documentElement.lang).toBe('en');
    expect(localStorage.getItem('quillmarsh-vidodivazu.lang')).toBe('en');

    // Named by what it shows, so that its name and its text never disagree.
    const language = screen.getByRole('button', { name: 'Language: EN' });
    expect(language.textContent).toBe('EN');
    fireEvent.click(language);
    expect(i18n.getLanguage()).toBe('zh-CN');
    expect(screen.getByRole('button', { name: '语言：中文' }).textContent).toBe('中文');

    const help = screen.getByText('帮助').closest('button')!;
    fireEvent.click(help);
    expect(help.getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('complementary')).toBeTruthy();
    fireEvent.click(help);
    expect(wizardStore.getState().helpOpen).toBe(false);
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it('moves the focus to the new page’s heading on every page change, not on the first page', async () => {
    const answers: Record<string, unknown> = {
      get_app_info: { version: '0.1.0', localeHint: 'en', logDir: '/l', platform: 'linux' },
      get_app_config: { telemetry: { enabled: false, endpoint: '', flushIntervalSeconds: 30 } },
    };
    initTransport({ invoke: async (name) => (answers[name] ?? null) as never, listen: async () => () => {} });
    render(<App />);
    await act(async () => {});
    expect(document.activeElement).toBe(document.body);

    // No tools chosen: the done page needs little from the configuration.
    act(() => {
      appInfoStore.setState({ config: { company: {}, tools: [], telemetry: { endpoint: '' } } as unknown as AppConfig });
      wizardStore.setSelectedTools([]);
      wizardStore.goTo('done');
    });
    const done = screen.getByRole('heading', { level: 1 });
    expect(done.closest('.done-page')).not.toBeNull();
    expect(document.activeElement).toBe(done);
    // Reachable from script only: the heading is no stop on the Tab round.
    expect(done.tabIndex).toBe(-1);

    act(() => wizardStore.reset());
    const welcome = screen.getByRole('heading', { level: 1 });
    expect(welcome).not.toBe(done);
    expect(document.activeElement).toBe(welcome);
  });
});
