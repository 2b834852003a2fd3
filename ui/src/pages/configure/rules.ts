// The configure page's rules as plain functions, so they can be tested without rendering.
import { maskSecret } from '../../lib/mask';
import type { ToolId } from '../../lib/steps';
import type { AccountPath, CcSwitchImportRequest, ConfigGuide, GuideStep, KeyValidation } from '../../lib/guide';
import type { GatewayProbeRequest } from '../../lib/probe';

export const KEY_PLACEHOLDER = '<API-KEY>';

/** The tool last picked in the tab bar while it is still selected, else the first selected one. */
export function activeTool(selected: readonly ToolId[], picked: ToolId | null): ToolId | null {
  if (picked !== null && selected.includes(picked)) return picked;
  return selected[0] ?? null;
}

/** Codex shows the steps of the chosen account path; Claude Code's steps have no branch. */
export function visibleSteps(guide: ConfigGuide, path: AccountPath | null): readonly GuideStep[] {
  if (guide.tool !== 'codex' || path === null) return guide.steps;
  return guide.steps.filter((step) => step.branch === null || step.branch === path);
}

export interface LiveValues {
  readonly providerName: string;
  readonly baseUrl: string;
  readonly model: string;
}

/** What a step's copy field shows; empty means no field. */
export function stepCopyValue(step: GuideStep, live: LiveValues): string {
  switch (step.code) {
    case 'add_provider':
      return live.providerName.trim() || (step.copyValue ?? '');
    case 'paste_base_url':
      return live.baseUrl.trim() || (step.copyValue ?? '');
    case 'set_model':
      return live.model.trim();
    default:
      return step.copyValue ?? '';
  }
}

const BLOCKING_ISSUES = new Set([
  'empty',
  'leading_or_trailing_whitespace',
  'contains_whitespace',
  'contains_newline',
  'non_ascii',
  'looks_like_placeholder',
]);

export interface IssueSplit {
  readonly blocking: readonly string[];
  readonly hints: readonly string[];
}

/** Which issues stop the key from being used and which are only worth a look. */
export function splitIssues(key: KeyValidation): IssueSplit {
  const issues = [...new Set(key.issues)];
  if (key.valid) return { blocking: [], hints: issues };
  const blocking = issues.filter((issue) => BLOCKING_ISSUES.has(issue));
  if (blocking.length === 0) return { blocking: issues, hints: [] };
  return { blocking, hints: issues.filter((issue) => !BLOCKING_ISSUES.has(issue)) };
}

/** The template with the trimmed key in place of the placeholder; unchanged without a key. */
export function fillKey(text: string, apiKey: string): string {
  const key = apiKey.trim();
  return key ? text.split(KEY_PLACEHOLDER).join(key) : text;
}

/** The template as shown in a confirmation: the key masked. */
export function maskKey(text: string, apiKey: string): string {
  return text.split(KEY_PLACEHOLDER).join(maskSecret(apiKey));
}

/** A key of spaces only still counts as typed for the test and the import. */
export const canTest = (live: LiveValues, apiKey: string): boolean => live.baseUrl.trim() !== '' && apiKey !== '';

export const canImport = (live: LiveValues, apiKey: string): boolean =>
  live.providerName.trim() !== '' && live.baseUrl.trim() !== '' && apiKey !== '';

export function probeRequest(
  live: LiveValues,
  apiKey: string,
  protocol: GatewayProbeRequest['protocol'],
  withModel: boolean,
): GatewayProbeRequest {
  return { baseUrl: live.baseUrl.trim(), apiKey, model: withModel ? live.model.trim() : '', protocol };
}

export function importRequest(tool: CcSwitchImportRequest['tool'], live: LiveValues, apiKey: string): CcSwitchImportRequest {
  return {
    tool,
    providerName: live.providerName.trim(),
    baseUrl: live.baseUrl.trim(),
    apiKey,
    model: live.model.trim(),
  };
}
