// @vitest-environment jsdom
import { StrictMode } from 'react';
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import { initTransport } from '../lib/transport';
import { App } from './App';

afterEach(() => {
  cleanup();
  i18n.setLanguage('zh-CN');
});

describe('start-up error screen', () => {
  it('replaces the whole frame with the error when the preset cannot be read', async () => {
    // As in current browsers, where scrolling an element returns a promise.
    Element.prototype.scrollTo = () => Promise.resolve() as never;
    initTransport({
      async invoke(name) {
        if (name === 'get_app_info') return { version: '0.1.0', localeHint: 'en', logDir: '/l' } as never;
        throw { code: 'config', message: 'configuration error: missing field `gateway`', params: {} };
      },
      listen: async () => () => {},
    });
    render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    await act(async () => {});
    expect(screen.getByRole('alert').textContent).toBe(
      'Something went wrongOperation failed: configuration error: missing field `gateway`',
    );
    expect(screen.queryByRole('navigation')).toBeNull();
  });
});
