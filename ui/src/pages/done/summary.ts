// What the done page sums up: one line per chosen tool with what its verification proved, what
// failed and what was never tested, the step that comes next, and the ways to start the tools
// that work.
import type { ToolId } from '../../lib/steps';
import type { AppConfig, VerifyResult } from '../../lib/types';
import type { FullVerifyResult } from '../../lib/verify';
import { toolBinary, toolConfigured } from '../verify/rules';

/** The Codex IDE extension page; a build may point it elsewhere. */
export const CODEX_IDE_URL: string = import.meta.env.VITE_CODEX_IDE_URL || 'https://developers.openai.com/codex/ide';

export type Outcome = 'ok' | 'failed' | 'not_verified';

/** One thing the verification looked at, and how it came out. */
export type FactState = 'pass' | 'fail' | 'skipped';

export type Fact =
  | { readonly kind: 'starts'; readonly state: FactState; readonly version: string | null; readonly problem: 'not_installed' | 'broken' | null; readonly errorClass: string | null }
  | { readonly kind: 'configured'; readonly state: FactState; readonly baseUrl: string }
  | { readonly kind: 'gateway'; readonly state: FactState; readonly httpStatus: number | null; readonly errorClass: string | null }
  | { readonly kind: 'not_verified'; readonly state: 'skipped' };

/** Where the user goes from here with this tool. */
export type NextStep = 'start' | 'install' | 'configure' | 'diagnose' | 'test_gateway' | 'verify';

export interface ToolSummary {
  readonly tool: ToolId;
  readonly outcome: Outcome;
  readonly version: string | null;
  readonly command: string;
  readonly facts: readonly Fact[];
  readonly next: NextStep;
}

const DEFAULT_COMMAND: Readonly<Record<ToolId, string>> = { codex: 'codex', 'claude-code': 'claude' };

/** The members of a stored result the page reads; older or partial results lack some of them. */
type StoredResult = Partial<FullVerifyResult>;

function factsOf(result: StoredResult): Fact[] {
  const cli = result.cli;
  const startsOk = cli?.ok === true;
  const facts: Fact[] = [
    {
      kind: 'starts',
      state: startsOk ? 'pass' : 'fail',
      version: cli?.version ?? null,
      problem: startsOk ? null : cli?.errorClass === 'command_not_found' ? 'not_installed' : 'broken',
      errorClass: cli?.errorClass ?? null,
    },
  ];
  if (result.config) {
    facts.push({ kind: 'configured', state: toolConfigured(result.config) ? 'pass' : 'fail', baseUrl: result.config.baseUrl });
  }
  const g = result.gateway ?? null;
  facts.push({
    kind: 'gateway',
    state: g === null ? 'skipped' : g.ok ? 'pass' : 'fail',
    httpStatus: g?.httpStatus ?? null,
    errorClass: g?.errorClass ?? null,
  });
  return facts;
}

/** The first thing that stands between the user and a working tool, in the order they must be done. */
export function nextStepOf(outcome: Outcome, facts: readonly Fact[]): NextStep {
  if (outcome === 'not_verified') return 'verify';
  const starts = facts.find((f) => f.kind === 'starts');
  if (starts?.state === 'fail') return starts.problem === 'not_installed' ? 'install' : 'diagnose';
  if (facts.some((f) => f.kind === 'configured' && f.state === 'fail')) return 'configure';
  const gateway = facts.find((f) => f.kind === 'gateway');
  if (gateway?.state === 'fail') return 'diagnose';
  if (gateway?.state === 'skipped') return 'test_gateway';
  return outcome === 'ok' ? 'start' : 'diagnose';
}

export function toolSummaries(
  selected: readonly ToolId[],
  results: Readonly<Partial<Record<ToolId, VerifyResult>>>,
  config: AppConfig | null,
): ToolSummary[] {
  return selected.map((tool) => {
    const result = results[tool] as StoredResult | undefined;
    const outcome: Outcome = result === undefined ? 'not_verified' : result.ok ? 'ok' : 'failed';
    const facts: Fact[] = result === undefined ? [{ kind: 'not_verified', state: 'skipped' }] : factsOf(result);
    return {
      tool,
      outcome,
      version: result?.cli?.version ?? null,
      command: toolBinary(config, tool) ?? DEFAULT_COMMAND[tool],
      facts,
      next: nextStepOf(outcome, facts),
    };
  });
}

export type LaunchOption = 'codex-client' | 'codex-cli' | 'claude-code';

/**
 * Ways to start the tools that work, Codex always first whatever the order the tools were
 * chosen in. A tool that failed or was never verified is not offered: its next step is.
 */
export function launchOptions(summaries: readonly ToolSummary[]): LaunchOption[] {
  const works = (tool: ToolId) => summaries.some((s) => s.tool === tool && s.outcome === 'ok');
  const out: LaunchOption[] = [];
  if (works('codex')) out.push('codex-client', 'codex-cli');
  if (works('claude-code')) out.push('claude-code');
  return out;
}

/** The whole setup: every chosen tool works, some do, or none does. */
export function overallOutcome(summaries: readonly ToolSummary[]): 'complete' | 'partial' | 'none' {
  const working = summaries.filter((s) => s.outcome === 'ok').length;
  if (summaries.length > 0 && working === summaries.length) return 'complete';
  return working > 0 ? 'partial' : 'none';
}

export function doneStatus(summaries: readonly ToolSummary[]): 'ok' | 'fail' {
  return overallOutcome(summaries) === 'complete' ? 'ok' : 'fail';
}
