// What the done page sums up: one line per chosen tool and the ways to start them.
import type { ToolId } from '../../lib/steps';
import type { AppConfig, VerifyResult } from '../../lib/types';
import { toolBinary } from '../verify/rules';

/** The Codex IDE extension page; a build may point it elsewhere. */
export const CODEX_IDE_URL: string = import.meta.env.VITE_CODEX_IDE_URL || 'https://developers.openai.com/codex/ide';

export type Outcome = 'ok' | 'failed' | 'not_verified';

export interface ToolSummary {
  readonly tool: ToolId;
  readonly outcome: Outcome;
  readonly version: string | null;
  readonly command: string;
}

const DEFAULT_COMMAND: Readonly<Record<ToolId, string>> = { codex: 'codex', 'claude-code': 'claude' };

interface StoredResult {
  readonly ok?: boolean;
  readonly cli?: { readonly version?: string | null };
}

export function toolSummaries(
  selected: readonly ToolId[],
  results: Readonly<Partial<Record<ToolId, VerifyResult>>>,
  config: AppConfig | null,
): ToolSummary[] {
  return selected.map((tool) => {
    const result = results[tool] as StoredResult | undefined;
    return {
      tool,
      outcome: result === undefined ? 'not_verified' : result.ok ? 'ok' : 'failed',
      version: result?.cli?.version ?? null,
      command: toolBinary(config, tool) ?? DEFAULT_COMMAND[tool],
    };
  });
}

export type LaunchOption = 'codex-client' | 'codex-cli' | 'claude-code';

/** Always Codex first, whatever the order the tools were chosen in. */
export function launchOptions(selected: readonly ToolId[]): LaunchOption[] {
  const out: LaunchOption[] = [];
  if (selected.includes('codex')) out.push('codex-client', 'codex-cli');
  if (selected.includes('claude-code')) out.push('claude-code');
  return out;
}

export function doneStatus(summaries: readonly ToolSummary[]): 'ok' | 'fail' {
  return summaries.length > 0 && summaries.every((s) => s.outcome === 'ok') ? 'ok' : 'fail';
}
