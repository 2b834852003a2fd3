import { describe, expect, it } from 'vitest';
import type { Diagnosis } from '../../lib/diagnoses';
import type { AppConfig } from '../../lib/types';
import type { FullVerifyResult } from '../../lib/verify';
import type { ToolId } from '../../lib/steps';
import { CODEX_CONFIG, NOT_CONFIGURED, PASSED, failedCheck, verifyResult } from './results.fixture';
import { allVerified, combineDiagnoses, comparisonOf, gatewayDefaults, isUnencrypted, symptomsOf, verifyTelemetry } from './rules';

const diagnosis = (ruleId: string, code: string, severity: Diagnosis['severity']): Diagnosis => ({
  ruleId,
  code,
  severity,
  params: {},
  actions: [],
  checklist: [],
});

const failed: FullVerifyResult = {
  tool: 'codex',
  ok: false,
  cli: { ok: false, version: null, path: null, outputTail: 'boom', errorClass: 'command_failed' },
  config: CODEX_CONFIG,
  gateway: { ok: false, httpStatus: 401, latencyMs: 12, errorClass: 'auth', message: 'no' },
  pageGateway: null,
  realRun: null,
  runningTerminals: [
    { pid: 1, name: 'konsole' },
    { pid: 2, name: 'xterm' },
    { pid: 3, name: 'kitty' },
  ],
  diagnoses: [diagnosis('NET', 'net.x', 'warning'), diagnosis('GW', 'gateway.auth', 'blocking')],
};

const config = (baseUrl: string, claudeUrl = ''): AppConfig =>
  ({
    gateway: {
      baseUrl,
      protocol: 'chat_completions',
      defaultModel: 'm1',
      claudeCode: { baseUrl: claudeUrl, defaultModel: '' },
    },
    tools: [],
  }) as unknown as AppConfig;

describe('verify rules', () => {
  it('derives the Claude Code address from the shared one without its /v1 ending', () => {
    expect(gatewayDefaults(config('https://gw.example/v1/'), 'claude-code')).toEqual({
      baseUrl: 'https://gw.example',
      protocol: 'anthropic_messages',
      model: 'm1',
    });
    expect(gatewayDefaults(config('https://gw.example/api'), 'claude-code').baseUrl).toBe('https://gw.example/api');
    expect(gatewayDefaults(config('https://gw/v1', 'https://cc'), 'claude-code').baseUrl).toBe('https://cc');
    expect(gatewayDefaults(config('https://gw/v1'), 'codex')).toEqual({ baseUrl: 'https://gw/v1', protocol: 'chat_completions', model: 'm1' });
  });

  it.each([
    ['', false],
    ['https://gw.example', false],
    ['http://localhost:8080/v1', false],
    ['http://127.0.0.1:1', false],
    ['http://[::1]:9/v1', false],
    ['http://gw.example', true],
    ['ftp://gw.example', true],
    ['not a url', true],
  ])('flags %s as unencrypted: %s', (address, flagged) => {
    expect(isUnencrypted(address)).toBe(flagged);
  });

  it('turns a failed result into symptoms, terminals included', () => {
    expect(symptomsOf(failed)).toEqual([
      { kind: 'command_failed', tool: 'codex', outputTail: 'boom' },
      { kind: 'http_status', status: 401, tool: 'codex', message: 'no' },
      { kind: 'no_effect_after_config', tool: 'codex' },
    ]);
    const notFound = { ...failed, cli: { ...failed.cli, errorClass: 'command_not_found' }, runningTerminals: [] };
    const timeout = { ...notFound, gateway: { ...failed.gateway!, httpStatus: null, errorClass: 'tls' } };
    expect(symptomsOf(timeout)).toEqual([
      { kind: 'command_not_found', tool: 'codex' },
      { kind: 'network_error', target: 'gateway', message: 'no' },
    ]);
  });

  // A rejected model or a 403 is an HTTP answer; the gateway's words let the rules tell them apart.
  it.each([
    [
      'a rejected model',
      { gateway: failedCheck('model_rejected', 404, 'The model `gpt-x` does not exist') },
      [{ kind: 'http_status', status: 404, tool: 'codex', message: 'The model `gpt-x` does not exist' }],
    ],
    ['a key without access', { gateway: failedCheck('forbidden', 403, 'forbidden') }, [{ kind: 'http_status', status: 403, tool: 'codex', message: 'forbidden' }]],
    ['an HTTP failure without a message', { gateway: failedCheck('server_error', 502) }, [{ kind: 'http_status', status: 502, tool: 'codex' }]],
    [
      'a certificate failure',
      { gateway: failedCheck('tls', null, 'unable to get local issuer certificate') },
      [{ kind: 'network_error', target: 'gateway', message: 'unable to get local issuer certificate' }],
    ],
    ['an unreachable gateway without a message', { gateway: failedCheck('network', null) }, [{ kind: 'network_error', target: 'gateway' }]],
    ['a tool with no gateway of its own', { config: NOT_CONFIGURED, gateway: null }, [{ kind: 'not_configured', tool: 'codex' }]],
    // The backend probes only with an address and a key, so an address alone is not set up.
    ['a tool with an address but no key', { config: { ...CODEX_CONFIG, keyMasked: null }, gateway: null }, [{ kind: 'not_configured', tool: 'codex' }]],
    ['a working tool', {}, []],
  ] as const)('turns %s into its symptoms', (_case, patch, symptoms) => {
    expect(symptomsOf(verifyResult({ ...patch, ok: false }))).toEqual(symptoms);
  });

  it.each([
    ['no typed values', PASSED, null, null],
    ['only the typed values working', failedCheck('auth', 401), PASSED, 'page_only'],
    ['typed values working for a tool with nothing of its own', null, PASSED, 'page_only'],
    ['only the tool working', PASSED, failedCheck('auth', 401), 'tool_only'],
    ['both working', PASSED, PASSED, 'same'],
    ['both failing', failedCheck('auth', 401), failedCheck('auth', 401), 'same'],
  ] as const)('compares the tool with %s', (_case, gateway, pageGateway, verdict) => {
    const config = gateway === null ? NOT_CONFIGURED : CODEX_CONFIG;
    expect(comparisonOf(verifyResult({ config, gateway, pageGateway }))).toBe(verdict);
  });

  it('shows a finding once when the full diagnosis repeats it, most serious first', () => {
    const merged = [diagnosis('GW', 'gateway.auth', 'blocking'), diagnosis('A', 'a.x', 'info')];
    expect(combineDiagnoses(failed.diagnoses, merged).map((d) => d.code)).toEqual(['gateway.auth', 'net.x', 'a.x']);
  });

  it('reports the CLI problem first and the most severe rule', () => {
    expect(verifyTelemetry(failed, 12.6)).toEqual({
      name: 'step_result',
      step: 'verify',
      status: 'fail',
      durationMs: 13,
      errorClass: 'command_failed',
      ruleId: 'GW',
    });
    const ok = { ...failed, ok: true, cli: { ...failed.cli, ok: true }, gateway: null, diagnoses: [] };
    expect(verifyTelemetry(ok, -3)).toMatchObject({ status: 'pass', durationMs: 0, errorClass: null, ruleId: null });
  });
});

describe('finishing', () => {
  const passed = { ok: true };
  const failedResult = { ok: false };
  it.each<[string, ToolId[], Partial<Record<ToolId, { ok: boolean }>>, boolean]>([
    ['both selected tools passed', ['codex', 'claude-code'], { codex: passed, 'claude-code': passed }, true],
    ['one of two selected tools passed', ['codex', 'claude-code'], { codex: passed, 'claude-code': failedResult }, false],
    ['one of two selected tools verified at all', ['codex', 'claude-code'], { codex: passed }, false],
    ['the one selected tool passed', ['claude-code'], { 'claude-code': passed }, true],
    ['only a tool no longer selected passed', ['claude-code'], { codex: passed }, false],
    ['no tool selected', [], { codex: passed, 'claude-code': passed }, false],
  ])('%s', (_name, selected, results, enabled) => {
    expect(allVerified(selected, results)).toBe(enabled);
  });
});
