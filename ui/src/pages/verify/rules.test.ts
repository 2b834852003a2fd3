import { describe, expect, it } from 'vitest';
import type { Diagnosis } from '../../lib/diagnoses';
import type { AppConfig } from '../../lib/types';
import type { FullVerifyResult } from '../../lib/verify';
import type { ToolId } from '../../lib/steps';
import { allVerified, combineDiagnoses, gatewayDefaults, isUnencrypted, symptomsOf, verifyTelemetry } from './rules';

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
  gateway: { ok: false, httpStatus: 401, latencyMs: 12, errorClass: 'auth', message: 'no' },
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
      { kind: 'http_status', status: 401, tool: 'codex' },
      { kind: 'no_effect_after_config', tool: 'codex' },
    ]);
    const notFound = { ...failed, cli: { ...failed.cli, errorClass: 'command_not_found' }, runningTerminals: [] };
    const timeout = { ...notFound, gateway: { ...failed.gateway!, httpStatus: null, errorClass: 'tls' } };
    expect(symptomsOf(timeout)).toEqual([
      { kind: 'command_not_found', tool: 'codex' },
      { kind: 'network_error', target: 'gateway' },
    ]);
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
