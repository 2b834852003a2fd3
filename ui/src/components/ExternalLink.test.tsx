// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import { initTransport } from '../lib/transport';
import { wizardStore } from '../stores/wizard';
import { ExternalLink } from './ExternalLink';
import { HelpLink } from './HelpLink';

let calls: { name: string; args: unknown }[] = [];
let failOpen = false;

beforeEach(() => {
  i18n.setLanguage('en');
  calls = [];
  failOpen = false;
  initTransport({
    async invoke(name, args) {
      calls.push({ name, args });
      if (failOpen) throw { code: 'other', message: 'no browser', params: {} };
      return null as never;
    },
    listen: async () => () => {},
  });
});
afterEach(() => {
  cleanup();
  wizardStore.reset();
  i18n.setLanguage('zh-CN');
});

describe('external link', () => {
  it('opens the address through the backend and never navigates the page', async () => {
    render(<ExternalLink url="https://nodejs.org/en/download">Node.js</ExternalLink>);
    const link = screen.getByRole('link');
    expect(link.getAttribute('title')).toBe('https://nodejs.org/en/download');
    expect(link.textContent).toContain('(opens in your browser)');
    let notPrevented = true;
    await act(async () => {
      notPrevented = fireEvent.click(link);
    });
    expect(notPrevented).toBe(false);
    expect(calls).toEqual([{ name: 'open_external', args: { url: 'https://nodejs.org/en/download' } }]);
  });

  it('turns red with an explaining tooltip when the browser cannot be opened', async () => {
    failOpen = true;
    render(<ExternalLink url="https://x.test/">x</ExternalLink>);
    const link = screen.getByRole('link');
    await act(async () => {
      fireEvent.click(link);
    });
    expect(link.className).toContain('link-failed');
    expect(link.getAttribute('title')).toBe('Could not open link: https://x.test/');
  });
});

describe('help link', () => {
  it('opens help at its section, also when asked twice', () => {
    render(<HelpLink sectionId="path-repair" />);
    fireEvent.click(screen.getByText('Learn more'));
    fireEvent.click(screen.getByText('Learn more'));
    expect(wizardStore.getState()).toMatchObject({ helpOpen: true, helpSectionId: 'path-repair', helpRequestId: 2 });
  });
});
