// Records of the environment check and the pure rules the pages apply to them.
import type { FixAction } from './types';
import type { ToolId } from './steps';

export type { FixAction } from './types';

/** The check catalogue, in the order the backend lists results and the page shows rows. */
export const CHECK_IDS = [
  'os',
  'windows_terminal',
  'node',
  'npm',
  'codex',
  'claude_code',
  'cc_switch',
  'codex_app',
  'env_vars',
  'network_npm',
  'network_gateway',
  'network_github',
] as const;
export type CheckId = (typeof CHECK_IDS)[number];

export type CheckStatus = 'pass' | 'warn' | 'fail' | 'skipped';

export interface CheckResult {
  readonly id: CheckId | string;
  readonly status: CheckStatus;
  readonly code: string;
  readonly params: Readonly<Record<string, string>>;
  readonly details: readonly string[];
  readonly fixes: readonly FixAction[];
  readonly durationMs: number;
}

export interface OsInfo {
  readonly platform: string;
  readonly version: string;
  readonly arch: string;
  readonly shell: string;
  readonly [other: string]: unknown;
}

export interface EnvVarSource {
  readonly kind: string;
  readonly location: string;
}

export interface EnvVarFinding {
  readonly name: string;
  readonly presentInSession: boolean;
  /** Already masked by the backend; the full value never reaches this page. */
  readonly valueMasked: string | null;
  readonly sources: readonly EnvVarSource[];
}

export interface ToolInfo {
  readonly id: ToolId;
  readonly installed: boolean;
  readonly version: string | null;
  readonly path: string | null;
  readonly onPath: boolean;
  readonly npmGlobalBin: string | null;
}

export interface EnvSnapshot {
  readonly os: OsInfo;
  readonly tools: readonly ToolInfo[];
  readonly envVars: readonly EnvVarFinding[];
  readonly checks: readonly CheckResult[];
  readonly overall: CheckStatus;
  readonly generatedAt: string;
}

/** Checks that exist only for one selected tool or one platform. */
const CHECK_OF_TOOL: Readonly<Partial<Record<CheckId, ToolId>>> = { codex: 'codex', claude_code: 'claude-code' };

/**
 * The rows the page shows. The Windows Terminal row stays while the platform is not yet known,
 * so that it does not appear late and shift the list.
 */
export function relevantCheckIds(selectedTools: readonly ToolId[], platform: string | null | undefined): CheckId[] {
  return CHECK_IDS.filter((id) => {
    const tool = CHECK_OF_TOOL[id];
    if (tool !== undefined && !selectedTools.includes(tool)) return false;
    if (id === 'windows_terminal' && platform != null && platform !== 'windows') return false;
    return true;
  });
}

const SEVERITY: Readonly<Record<Exclude<CheckStatus, 'skipped'>, number>> = { pass: 0, warn: 1, fail: 2 };

/** The most severe status; "skipped" takes no part, and is the answer only when nothing else is there. */
export function worstStatus(statuses: Iterable<CheckStatus>): CheckStatus {
  let worst: Exclude<CheckStatus, 'skipped'> | null = null;
  for (const status of statuses) {
    if (status === 'skipped' || !(status in SEVERITY)) continue;
    if (worst === null || SEVERITY[status] > SEVERITY[worst]) worst = status;
  }
  return worst ?? 'skipped';
}

/**
 * A single re-run's result folded into the last full snapshot: the check is replaced where it
 * stands (or appended), and the overall status follows. Without a snapshot there is nothing to keep.
 */
export function mergeCheckResult(snapshot: EnvSnapshot | null, result: CheckResult): EnvSnapshot | null {
  if (snapshot === null) return null;
  const present = snapshot.checks.some((check) => check.id === result.id);
  const checks = present
    ? snapshot.checks.map((check) => (check.id === result.id ? result : check))
    : [...snapshot.checks, result];
  return { ...snapshot, checks, overall: worstStatus(checks.map((check) => check.status)) };
}

/** Progress events come from outside: only something shaped like a result is taken. */
export function isCheckResult(value: unknown): value is CheckResult {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.id === 'string' && typeof record.status === 'string' && typeof record.code === 'string';
}
