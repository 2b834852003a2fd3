// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { placesShowing } from '../../components/secretLeaks.fixture';
import { i18n } from '../../i18n';
import { createFakeTransport } from '../../lib/transport.fixture';
import { initTransport } from '../../lib/transport';
import type { VerifyResult } from '../../lib/types';
import type { FullVerifyResult } from '../../lib/verify';
import { sessionKeyStore } from '../../stores/sessionKey';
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
  sessionKeyStore.clear();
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

describe('the session’s one key', () => {
  it('uses the key typed on the configure page, shown masked, with a way to change it', async () => {
    const transport = createFakeTransport();
    initTransport(transport);
    transport.answer('verify_setup', () => verifyResult());
    sessionKeyStore.set(CANARY);
    render(<VerifyCard tool="codex" />);
    // Nothing to type again: the comparison is on and the key shows only masked.
    expect(screen.getByLabelText<HTMLInputElement>(/Also test the gateway connection/).checked).toBe(true);
    expect(document.querySelector('input[name="api-key"]')).toBeNull();
    expect(screen.getByTestId('session-key').textContent).toContain('sk-****cdef');
    expect(placesShowing(CANARY)).toEqual([]);
    fireEvent.change(document.querySelector('input[name="model"]')!, { target: { value: 'gpt-5-codex' } });
    fireEvent.change(document.querySelector('input[name="base-url"]')!, { target: { value: 'https://gw.example/v1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    await waitFor(() => expect(transport.calls.some((c) => c.name === 'verify_setup')).toBe(true));
    const request = transport.calls.find((c) => c.name === 'verify_setup')!.args.request as { gateway: { apiKey: string } };
    expect(request.gateway.apiKey).toBe(CANARY);

    fireEvent.click(screen.getByRole('button', { name: 'Change key' }));
    expect(sessionKeyStore.getState().apiKey).toBe('');
    const field = document.querySelector<HTMLInputElement>('input[name="api-key"]')!;
    fireEvent.change(field, { target: { value: 'sk-other-0123456789' } });
    // Still a field while typing; the configure page now has the new key too.
    expect(document.querySelector<HTMLInputElement>('input[name="api-key"]')?.value).toBe('sk-other-0123456789');
    expect(sessionKeyStore.getState().apiKey).toBe('sk-other-0123456789');
  });
});

describe('the real tool’s run', () => {
  const run = (patch: Partial<NonNullable<FullVerifyResult['realRun']>>) => ({
    status: 'answered' as const,
    skipReason: null,
    command: 'codex exec --skip-git-repo-check "Reply with the word pong only"',
    answer: 'pong',
    outputTail: null,
    durationMs: 2400,
    timeLimitMs: 45000,
    ...patch,
  });

  it.each([
    ['an answer', run({}), 'pass', 'Codex CLI itself reached the gateway and an answer came back.', 'pong'],
    ['a failure with its last lines', run({ status: 'failed', answer: null, outputTail: 'stream error: 401 Unauthorized' }), 'fail', 'ended without an answer', 'stream error: 401 Unauthorized'],
    ['the time limit', run({ status: 'timed_out', answer: null, durationMs: 45000 }), 'fail', 'No answer within 45 s: Codex CLI was stopped.', null],
    ['a command that does not start', run({ status: 'skipped', skipReason: 'cli_failed', answer: null, durationMs: null }), 'skipped', 'Not run: Codex CLI does not start.', null],
  ] as const)('shows %s', (_case, realRun, status, sentence, block) => {
    show(verifyResult({ ok: realRun.status === 'answered', realRun }));
    const section = probe('real-tool')!;
    expect(section.dataset.status).toBe(status);
    expect(section.textContent).toContain(sentence);
    expect(section.textContent).toContain('codex exec');
    if (block) expect(section.textContent).toContain(block);
  });

  it('is asked for only when ticked, and says what it will run', async () => {
    const transport = createFakeTransport();
    initTransport(transport);
    transport.answer('verify_setup', () => verifyResult());
    render(<VerifyCard tool="claude-code" />);
    expect(probe('real-tool')).toBeNull();
    fireEvent.click(screen.getByLabelText(/Also send one real request through Claude Code/));
    expect(document.body.textContent).toContain('Runs “claude -p” in a new terminal’s environment');
    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    await waitFor(() => expect(transport.calls.some((c) => c.name === 'verify_setup')).toBe(true));
    expect(transport.calls.find((c) => c.name === 'verify_setup')!.args.request).toEqual({ tool: 'claude-code', gateway: null, realTool: true });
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
