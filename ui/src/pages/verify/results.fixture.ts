// Verification answers for tests: Codex set up through its config.toml with the key in a
// variable, a working command and gateway, and the given overrides.
import type { GatewayCheck } from '../../lib/probe';
import type { FullVerifyResult, ToolGatewayConfig } from '../../lib/verify';

export const CODEX_CONFIG: ToolGatewayConfig = {
  tool: 'codex',
  configured: true,
  baseUrl: 'https://gw.example/v1',
  baseUrlFrom: '~/.codex/config.toml',
  keyMasked: 'sk-****cdef',
  keyFrom: "COMPANY_API_KEY (a new terminal's environment)",
  model: 'gpt-5-codex',
  modelFrom: '~/.codex/config.toml',
  protocol: 'responses',
  auth: 'bearer',
};

/** Nothing of its own: no provider table, no key. */
export const NOT_CONFIGURED: ToolGatewayConfig = {
  ...CODEX_CONFIG,
  configured: false,
  baseUrl: '',
  baseUrlFrom: '',
  keyMasked: null,
  keyFrom: '',
  model: '',
  modelFrom: '',
};

export const PASSED: GatewayCheck = { ok: true, httpStatus: 200, latencyMs: 40, errorClass: null, message: null };

export const failedCheck = (errorClass: string, httpStatus: number | null, message: string | null = null): GatewayCheck => ({
  ok: false,
  httpStatus,
  latencyMs: 40,
  errorClass,
  message,
});

export function verifyResult(patch: Partial<FullVerifyResult> = {}): FullVerifyResult {
  return {
    tool: 'codex',
    ok: true,
    cli: { ok: true, version: '0.58.0', path: '/usr/bin/codex', outputTail: null, errorClass: null },
    config: CODEX_CONFIG,
    gateway: PASSED,
    pageGateway: null,
    realRun: null,
    runningTerminals: [],
    diagnoses: [],
    ...patch,
  };
}
