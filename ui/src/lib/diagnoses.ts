// Diagnoses as the backend's rules return them, and how the panels order and mark them.
import type { FixAction } from './types';
import type { EnvSnapshot } from './checks';

export type Severity = 'info' | 'warning' | 'blocking';

export interface Diagnosis {
  /** "A"–"G", "NET", "GW", or one of the rules that refine them ("TLS", "MODEL", …, "OTHER"). */
  readonly ruleId: string;
  readonly severity: Severity;
  /** Key stem in the `diagnose` namespace. */
  readonly code: string;
  readonly params: Readonly<Record<string, string | number>>;
  readonly actions: readonly FixAction[];
  /** Ids of manual checks, in the order to try them. */
  readonly checklist: readonly string[];
}

/** A tagged observation; the check page sends only its missing tools and lets the snapshot speak. */
export type Symptom = Readonly<Record<string, unknown>> & { readonly kind: string };

export interface DiagnoseRequest {
  readonly symptoms: readonly Symptom[];
  readonly snapshot: EnvSnapshot | null;
}

/** The help page a diagnosis card links to; the rules without a page of their own share the troubleshooting page. */
export const DIAGNOSIS_HELP_PAGES: Readonly<Record<string, string>> = {
  'tool.not_installed': 'install-cli',
  'network.tls_untrusted': 'tls-interception',
  'gateway.model_rejected': 'model-rejected',
  'auth.forbidden': 'access-denied',
  'network.stale_proxy': 'stale-proxy',
  'windows.scripts_disabled': 'powershell-scripts',
  'install.npm_prefix_not_writable': 'npm-permissions',
};
export const diagnosisHelpPage = (code: string): string => DIAGNOSIS_HELP_PAGES[code] ?? 'troubleshooting';

const RANK: Readonly<Record<string, number>> = { blocking: 2, warning: 1, info: 0 };

export const severityRank = (severity: string): number => RANK[severity] ?? 0;

/** Most serious first; equals keep the order the rules gave them. */
export function sortDiagnoses(diagnoses: readonly Diagnosis[]): Diagnosis[] {
  return diagnoses
    .map((diagnosis, index) => ({ diagnosis, index }))
    .sort((a, b) => severityRank(b.diagnosis.severity) - severityRank(a.diagnosis.severity) || a.index - b.index)
    .map(({ diagnosis }) => diagnosis);
}

/** The badge colour of a severity: blocking reads as a failure, warning as a warning. */
export function severityBadgeStatus(severity: string): 'fail' | 'warn' | 'skipped' {
  if (severity === 'blocking') return 'fail';
  if (severity === 'warning') return 'warn';
  return 'skipped';
}
