import { describe, expect, it } from 'vitest';
import { CHECK_IDS, mergeCheckResult, relevantCheckIds, worstStatus, type CheckResult, type CheckStatus, type EnvSnapshot } from './checks';
import type { ToolId } from './steps';

function result(id: string, status: CheckStatus, extra: Partial<CheckResult> = {}): CheckResult {
  return { id, status, code: `${id}.${status}`, params: {}, details: [], fixes: [], durationMs: 10, ...extra };
}

function snapshotOf(checks: CheckResult[]): EnvSnapshot {
  return {
    os: { platform: 'macos', version: '14.5', arch: 'aarch64', shell: '/bin/zsh' },
    tools: [],
    envVars: [],
    checks,
    overall: worstStatus(checks.map((c) => c.status)),
    generatedAt: '2025-01-02T03:04:05+00:00',
  };
}

describe('relevant checks', () => {
  const all = [...CHECK_IDS];
  it.each<[string, ToolId[], string | null, string[]]>([
    [
      'only Claude Code on macOS',
      ['claude-code'],
      'macos',
      ['os', 'node', 'npm', 'claude_code', 'cc_switch', 'codex_app', 'env_vars', 'network_npm', 'network_gateway', 'network_github'],
    ],
    ['both tools on Windows: the whole catalogue in order', ['claude-code', 'codex'], 'windows', all],
    ['platform not yet known: Windows Terminal stays', ['codex', 'claude-code'], null, all],
    ['only Codex on Linux', ['codex'], 'linux', all.filter((id) => id !== 'windows_terminal' && id !== 'claude_code')],
  ])('%s', (_, tools, platform, expected) => {
    expect(relevantCheckIds(tools, platform)).toEqual(expected);
  });
});

describe('worst status', () => {
  it.each<[CheckStatus[], CheckStatus]>([
    [[], 'skipped'],
    [['skipped', 'skipped'], 'skipped'],
    [['skipped', 'pass'], 'pass'],
    [['pass', 'skipped', 'warn'], 'warn'],
    [['fail', 'warn', 'pass'], 'fail'],
    [['warn', 'fail', 'skipped'], 'fail'],
  ])('%j → %s', (statuses, expected) => {
    expect(worstStatus(statuses)).toBe(expected);
  });
});

describe('merging a single re-run into the snapshot', () => {
  it('replaces the check where it stands and recomputes the overall status over all checks', () => {
    const before = snapshotOf([result('os', 'pass'), result('node', 'fail'), result('codex', 'warn')]);
    const after = mergeCheckResult(before, result('node', 'pass'))!;
    expect(after.checks.map((c) => `${c.id}:${c.status}`)).toEqual(['os:pass', 'node:pass', 'codex:warn']);
    expect(after.overall).toBe('warn');
    // The stored snapshot is a new object; the old one is left as it was.
    expect(before.checks[1].status).toBe('fail');
    expect(after.generatedAt).toBe(before.generatedAt);
  });

  it('appends a check the snapshot lacks', () => {
    const after = mergeCheckResult(snapshotOf([result('os', 'pass')]), result('env_vars', 'fail'))!;
    expect(after.checks.map((c) => c.id)).toEqual(['os', 'env_vars']);
    expect(after.overall).toBe('fail');
  });

  it('stores nothing without a snapshot', () => {
    expect(mergeCheckResult(null, result('node', 'pass'))).toBeNull();
  });
});
