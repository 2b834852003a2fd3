// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { placesShowing } from '../../components/secretLeaks.fixture';
import { i18n } from '../../i18n';
import { createFakeTransport } from '../../lib/transport.fixture';
import { initTransport } from '../../lib/transport';
import { wizardStore } from '../../stores/wizard';
import { VerifyCard } from './VerifyCard';

const CANARY = 'sk-canary-verify-0123456789abcdef';

beforeEach(() => {
  i18n.setLanguage('en');
  initTransport(createFakeTransport());
});
afterEach(() => {
  cleanup();
  wizardStore.reset();
  i18n.setLanguage('zh-CN');
});

describe('verification card key field', () => {
  it('takes the key in a password field and shows it nowhere', () => {
    render(<VerifyCard tool="codex" />);
    fireEvent.click(screen.getByLabelText(/Also test the gateway connection/));
    const key = document.querySelector<HTMLInputElement>('input[name="api-key"]')!;
    fireEvent.change(key, { target: { value: CANARY } });
    expect(key.value).toBe(CANARY);
    expect(key.type).toBe('password');
    expect(placesShowing(CANARY)).toEqual([]);
    // Shown only on the user's own request, and hidden again.
    fireEvent.click(screen.getByRole('button', { name: 'Show' }));
    expect(key.type).toBe('text');
    fireEvent.click(screen.getByRole('button', { name: 'Hide' }));
    expect(key.type).toBe('password');
  });
});
