// Plans and results of the two one-click repairs. A plan goes back to the backend exactly as it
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
  | { readonly kind: 'env'; readonly result: EnvCleanupResult };
