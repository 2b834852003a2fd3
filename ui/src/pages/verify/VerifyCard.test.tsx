// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { placesShowing } from '../../components/secretLeaks.fixture';
import { i18n } from '../../i18n';
import { createFakeTransport } from '../../lib/transport.fixture';
import { initTransport } from '../../lib/transport';
import type { VerifyResult } from '../../lib/types';
import type { FullVerifyResult } from '../../lib/verify';
import { wizardStore } from '../../stores/wizard';
import { CODEX_CONFIG, NOT_CONFIGURED, PASSED, failedCheck, verifyResult } from './results.fixture';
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

const show = (result: FullVerifyResult) => {
  wizardStore.setVerifyResult(result.tool, result as unknown as VerifyResult);
  return render(<VerifyCard tool={result.tool} />);
};
const probe = (kind: string) => document.querySelector<HTMLElement>(`[data-probe="${kind}"]`);
const SUCCESS = /set up and working/;

describe('what the tool will use', () => {
  it.each([
    ['no address and no key', NOT_CONFIGURED],
    ['an address but no key', { ...CODEX_CONFIG, keyMasked: null, keyFrom: '' }],
  ])('with %s, says plainly that the tool is not set up and leads to the configure step', (_case, config) => {
    // The command runs; that alone must not read as a working tool.
    show(verifyResult({ ok: false, config, gateway: null }));
    expect(document.body.textContent).not.toMatch(SUCCESS);
    const alert = screen.getAllByRole('alert').find((el) => el.textContent?.includes('Codex CLI is not set up to use the company gateway'));
    expect(alert?.textContent).toContain('It has no API key of its own.');
    expect(probe('config')?.dataset.status).toBe('fail');
    fireEvent.click(within(alert!).getByRole('button', { name: 'Go to the Configure step' }));
    expect(wizardStore.getState().step).toBe('configure');
  });

  it.each([
    [
      'Codex with the key in a variable',
      verifyResult(),
      ['https://gw.example/v1', 'from ~/.codex/config.toml', 'sk-****cdef', 'from the variable COMPANY_API_KEY of a new terminal', 'gpt-5-codex', 'Authorization: Bearer header'],
    ],
    [
      'Claude Code with its own default model',
      verifyResult({
        tool: 'claude-code',
        config: {
          ...CODEX_CONFIG,
          tool: 'claude-code',
          baseUrl: 'https://gw.example',
          baseUrlFrom: '~/.claude/settings.json',
          keyFrom: '~/.claude/settings.json',
          model: '',
          modelFrom: '',
          protocol: 'anthropic_messages',
          auth: 'x-api-key',
        },
      }),
      ['https://gw.example', 'from ~/.claude/settings.json', 'sk-****cdef', 'The tool’s own default', 'x-api-key header'],
    ],
  ])('lists what %s sends, each value with its source', (_case, result, texts) => {
    show(result);
    const section = probe('config')!;
    expect(within(section).getByRole('heading', { level: 3 }).textContent).toMatch(/^What .+ will use$/);
    for (const text of texts) expect(section.textContent).toContain(text);
    expect(document.body.textContent).toMatch(SUCCESS);
  });

  it('never shows a key whole, neither the typed one nor one the answer failed to mask', async () => {
    const transport = createFakeTransport();
    initTransport(transport);
    transport.answer('verify_setup', () =>
      verifyResult({ config: { ...CODEX_CONFIG, keyMasked: CANARY }, pageGateway: failedCheck('auth', 401) }),
    );
    render(<VerifyCard tool="codex" />);
    fireEvent.click(screen.getByLabelText(/Also test the gateway connection/));
    fireEvent.change(document.querySelector('input[name="model"]')!, { target: { value: 'gpt-5-codex' } });
    fireEvent.change(document.querySelector('input[name="base-url"]')!, { target: { value: 'https://gw.example/v1' } });
    fireEvent.change(document.querySelector('input[name="api-key"]')!, { target: { value: CANARY } });
    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    await waitFor(() => expect(probe('config')).not.toBeNull());
    expect(placesShowing(CANARY)).toEqual([]);
    expect(probe('config')!.textContent).toContain('sk-****cdef');
  });
});

describe('the gateway verdict', () => {
  it.each([
    ['model_rejected', 404, 'Model not offered by the gateway'],
    ['forbidden', 403, 'No access for this key (403)'],
  ])('reads %s as a failure with its own text although the gateway answered', (errorClass, status, text) => {
    show(verifyResult({ ok: false, gateway: failedCheck(errorClass, status, 'The model `gpt-x` does not exist') }));
    const section = probe('gateway')!;
    expect(section.dataset.status).toBe('fail');
    expect(section.textContent).toContain(text);
    expect(section.textContent).not.toContain('Reachable');
    expect(document.body.textContent).not.toMatch(SUCCESS);
  });
});

describe('comparison with the typed values', () => {
  const FAILED = failedCheck('auth', 401);
  it.each([
    ['no typed values', true, PASSED, null, null],
    ['only the typed values working', false, FAILED, PASSED, 'work, but Codex CLI’s own configuration does not'],
    ['only the tool working', true, PASSED, FAILED, 'Codex CLI’s own configuration works, but the values entered above do not'],
    ['both working', true, PASSED, PASSED, null],
  ] as const)('with %s', (_case, ok, gateway, pageGateway, sentence) => {
    show(verifyResult({ ok, gateway, pageGateway }));
    const box = probe('page-gateway');
    expect(box === null).toBe(pageGateway === null);
    if (box) {
      expect(within(box).getByRole('heading').textContent).toBe('For comparison: the values entered above');
      expect(box.dataset.status).toBe(pageGateway?.ok ? 'pass' : 'fail');
    }
    const comparison = document.querySelector('.comparison-box');
    if (sentence) expect(comparison?.textContent).toContain(sentence);
    else expect(comparison?.querySelector('.callout') ?? null).toBeNull();
    // Only the tool's own result can make the card green.
    expect(SUCCESS.test(document.body.textContent ?? '')).toBe(ok);
  });
});
