// The verify page's rules: gateway defaults per tool, the unencrypted-address warning,
// symptoms for the full diagnosis, merged findings and the telemetry of one verification.
import { severityRank, sortDiagnoses, type Diagnosis, type Symptom } from '../../lib/diagnoses';
import type { AppConfig, GatewayProtocol, VerifyResult } from '../../lib/types';
import type { ToolId } from '../../lib/steps';
import type { FullVerifyResult, ToolGatewayConfig } from '../../lib/verify';

export interface GatewayDefaults {
  readonly baseUrl: string;
  readonly protocol: GatewayProtocol;
  readonly model: string;
}

function stripV1(url: string): string {
  const trimmed = url.trim().replace(/\/+$/, '');
  return trimmed.endsWith('/v1') ? trimmed.slice(0, -3) : url.trim();
}

export function gatewayDefaults(config: AppConfig | null, tool: ToolId): GatewayDefaults {
  const g = config?.gateway;
  if (tool === 'codex') {
    return { baseUrl: g?.baseUrl ?? '', protocol: g?.protocol ?? 'responses', model: g?.defaultModel ?? '' };
  }
  const own = g?.claudeCode?.baseUrl ?? '';
  const ownModel = g?.claudeCode?.defaultModel ?? '';
  return {
    baseUrl: own.trim() !== '' ? own : stripV1(g?.baseUrl ?? ''),
    protocol: 'anthropic_messages',
    model: ownModel.trim() !== '' ? ownModel : (g?.defaultModel ?? ''),
  };
}

/**
 * Finish leads on without a second thought only when every selected tool passed its latest
 * verification; with no tool selected there is nothing verified, so the user has to say so.
 */
export function allVerified(
  selected: readonly ToolId[],
  results: Readonly<Partial<Record<ToolId, VerifyResult>>>,
): boolean {
  return selected.length > 0 && selected.every((tool) => (results[tool] as { ok?: unknown } | undefined)?.ok === true);
}

/** The tool's command as the configuration names it. */
export function toolBinary(config: AppConfig | null, tool: ToolId): string | null {
  const binary = config?.tools.find((spec) => spec.id === tool)?.binary?.trim();
  return binary ? binary : null;
}

/** Whether an address would carry the key without encryption (only a warning). */
export function isUnencrypted(address: string): boolean {
  const text = address.trim();
  if (text === '') return false;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return true;
  }
  if (url.protocol === 'https:') return false;
  if (url.protocol !== 'http:') return true;
  const host = url.hostname.replace(/^\[|\]$/g, '').toLowerCase();
  return !['localhost', '127.0.0.1', '::1'].includes(host);
}

/**
 * Whether the tool has a gateway of its own to talk to: an address and a key. The backend's
 * verdict needs both, so the page does too, whatever `configured` alone says.
 */
export function toolConfigured(config: ToolGatewayConfig): boolean {
  return config.configured && config.baseUrl.trim() !== '' && config.keyMasked !== null;
}

/**
 * How the tool's own probe and the probe with the typed values compare; null without the
 * latter. `page_only`: the typed values work but the tool's own do not (they still need applying).
 */
export type Comparison = 'same' | 'page_only' | 'tool_only';

export function comparisonOf(result: FullVerifyResult): Comparison | null {
  const page = result.pageGateway;
  if (!page) return null;
  const own = toolConfigured(result.config) && result.gateway?.ok === true;
  if (page.ok === own) return 'same';
  return page.ok ? 'page_only' : 'tool_only';
}

export function symptomsOf(result: FullVerifyResult): Symptom[] {
  const out: Symptom[] = [];
  const tool = result.tool;
  if (!result.cli.ok) {
    out.push(
      result.cli.errorClass === 'command_not_found'
        ? { kind: 'command_not_found', tool }
        : { kind: 'command_failed', tool, outputTail: result.cli.outputTail ?? '' },
    );
  }
  const g = result.gateway;
  if (g && !g.ok) {
    // The gateway's own words tell a rejected model, a certificate or a proxy apart.
    const message = g.message !== null ? { message: g.message } : {};
    if (g.httpStatus !== null) out.push({ kind: 'http_status', status: g.httpStatus, tool, ...message });
    else if (g.errorClass === 'timeout') out.push({ kind: 'timeout', target: 'gateway' });
    else if (g.errorClass === 'protocol_mismatch') out.push({ kind: 'protocol_mismatch', tool });
    else if (g.errorClass === 'network' || g.errorClass === 'tls') out.push({ kind: 'network_error', target: 'gateway', ...message });
  }
  if (!toolConfigured(result.config)) out.push({ kind: 'not_configured', tool });
  if (!result.ok && result.runningTerminals.length > 0) out.push({ kind: 'no_effect_after_config', tool });
  return out;
}

/** The result's findings then the merged ones, each rule and code once, most serious first. */
export function combineDiagnoses(own: readonly Diagnosis[], merged: readonly Diagnosis[]): Diagnosis[] {
  const seen = new Set<string>();
  const out: Diagnosis[] = [];
  for (const d of [...own, ...merged]) {
    const key = `${d.ruleId}\u0000${d.code}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(d);
  }
  return sortDiagnoses(out);
}

export function verifyTelemetry(result: FullVerifyResult, durationMs: number) {
  let errorClass: string | null = null;
  if (!result.cli.ok && result.cli.errorClass) errorClass = result.cli.errorClass;
  else if (result.gateway && !result.gateway.ok && result.gateway.errorClass) errorClass = result.gateway.errorClass;
  let worst: Diagnosis | null = null;
  for (const d of result.diagnoses) if (!worst || severityRank(d.severity) > severityRank(worst.severity)) worst = d;
  return {
    name: 'step_result',
    step: 'verify' as const,
    status: result.ok ? 'pass' : 'fail',
    durationMs: Math.max(0, Math.round(durationMs)),
    errorClass,
    ruleId: worst?.ruleId ?? null,
  };
}
