// Plans and results of the one-click repairs. A plan goes back to the backend exactly as it
// came, so these records are only read, never rebuilt.
import type { EnvVarSource } from './checks';

export interface PathRepairPlan {
  readonly dir: string;
  readonly platform: string;
  readonly location: string;
  readonly displayCommand: string;
  readonly alreadyPresent: boolean;
  readonly createsBackup: boolean;
}

export interface PathRepairResult {
  readonly changed: boolean;
  readonly location: string;
  readonly backupPath: string | null;
}

/**
 * Makes the tools trust the company root certificate as well as their own: user variables set to
 * the certificate file. Certificate checks stay on; nothing here turns them off.
 */
export interface CaFilePlan {
  /** The certificate file, as an absolute path. */
  readonly file: string;
  /** The variables that will name the file (NODE_EXTRA_CA_CERTS, QUILLMARSH_EXTRA_CA_CERTS). */
  readonly variables: readonly string[];
  readonly platform: string;
  /** A start-up file such as ~/.bashrc, or HKCU\Environment on Windows. */
  readonly location: string;
  /** The lines to be appended as typed in a shell; on Windows, a description. */
  readonly displayCommand: string;
  readonly alreadyPresent: boolean;
  readonly createsBackup: boolean;
}

export interface CaFileResult {
  readonly changed: boolean;
  readonly location: string;
  readonly backupPath: string | null;
}

export type EnvCleanupAction =
  | 'delete_user_registry'
  | 'delete_machine_registry'
  | 'comment_out_rc_line'
  | 'launchctl_unsetenv'
  | 'none';

export interface EnvCleanupItem {
  readonly name: string;
  readonly source: EnvVarSource;
  /** The full value: shown only in the clean-up confirmation, never logged or stored. */
  readonly value: string | null;
  readonly line: string | null;
  readonly action: EnvCleanupAction | string;
  readonly displayCommand: string;
}

export interface EnvCleanupPlan {
  readonly platform: string;
  readonly items: readonly EnvCleanupItem[];
  readonly requiresAdmin: boolean;
}

export interface EnvCleanupResult {
  readonly removed: readonly string[];
  readonly failed: readonly string[];
  readonly backups: readonly string[];
}

/** What the last repair of a fix-action bar achieved, shown under its buttons. */
export type RemediationOutcome =
  | { readonly kind: 'path'; readonly dir: string; readonly result: PathRepairResult }
  | { readonly kind: 'env'; readonly result: EnvCleanupResult }
  // The result does not repeat the file and the variables; the outcome names them from the plan.
  | {
      readonly kind: 'ca';
      readonly file: string;
      readonly variables: readonly string[];
      readonly result: CaFileResult;
    };

// ---- environment clean-up results -------------------------------------------------------
// The backend names each item by its label, "NAME ← location", and adds its own English reason
// to a failed item. The page shows its catalogue text for the reasons it knows.

const ALREADY_REMOVED = ' (already removed)';

/** Catalogue keys of the reasons the backend gives for an item it did not remove. */
const REASON_KEYS: Readonly<Record<string, string>> = {
  'set only in this process; restart the launcher instead': 'remediate.env.action.none',
  'value changed since the preview': 'remediate.env.result.valueChanged',
};

export interface RemovedEntry {
  readonly label: string;
  /** The source was already gone when the clean-up ran. */
  readonly alreadyRemoved: boolean;
}

export interface FailedEntry {
  readonly label: string;
  /** The catalogue key for the reason, when it is a known one. */
  readonly reasonKey: string | null;
  /** The backend's own reason, when it is not. */
  readonly detail: string;
}

export function removedEntry(entry: string): RemovedEntry {
  return entry.endsWith(ALREADY_REMOVED)
    ? { label: entry.slice(0, -ALREADY_REMOVED.length), alreadyRemoved: true }
    : { label: entry, alreadyRemoved: false };
}

/** Splits "NAME ← location: reason"; a location may hold ":" (a start-up file's line) but not ": ". */
export function failedEntry(entry: string): FailedEntry {
  const arrow = entry.indexOf(' ← ');
  const split = entry.indexOf(': ', arrow < 0 ? 0 : arrow);
  if (split < 0) return { label: entry, reasonKey: null, detail: '' };
  const detail = entry.slice(split + 2);
  return { label: entry.slice(0, split), reasonKey: REASON_KEYS[detail] ?? null, detail };
}
