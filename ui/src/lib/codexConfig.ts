// Records of the Codex configuration file commands: the template's choices, the file's status and
// the outcome of writing or restoring it.

export type AutoCompactScope = 'body_after_prefix' | 'total';

/** Answer of `codex_config_status`. */
export interface CodexConfigStatus {
  readonly path: string;
  readonly exists: boolean;
  readonly currentRedacted: string | null;
  readonly backups: readonly string[];
  readonly matchesTemplate: boolean | null;
}

/** Answer of `apply_codex_config` and `restore_codex_config`. */
export interface CodexConfigApplied {
  readonly path: string;
  readonly backupPath: string | null;
  readonly bytes: number;
}
