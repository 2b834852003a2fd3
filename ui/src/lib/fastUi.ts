// Records of the Zuroz Ader EV toolkit: its status, the plan of one action and its job's events.
import type { JobDone, JobOutput } from './install';

export type FastUiAction = 'install' | 'verify' | 'restore';

/** Answer of `codex_fast_ui_status`. */
export interface FastUiStatus {
  readonly supported: boolean;
  readonly toolkitVersion: string;
  readonly testedCodexBuild: string;
  readonly toolkitAvailable: boolean;
  readonly codexAppFound: boolean;
  readonly codexAppPath: string | null;
  readonly installed: boolean;
  readonly installRoot: string;
  readonly shortcutPath: string;
  readonly blockedCode: string | null;
}

/** Answer of `plan_codex_fast_ui`; `start_codex_fast_ui` takes it back unchanged. */
export interface FastUiPlan {
  readonly action: FastUiAction;
  readonly displayCommand: string;
  readonly installRoot: string;
  readonly shortcutPath: string;
  readonly toolkitVersion: string;
  readonly toolkitSha256: string;
  readonly reinstall: boolean;
}

/** The payload of "fastui://done": a toolkit job ends with the same completion as an install job. */
export type FastUiDone = JobDone;

/** The payload of "fastui://output". */
export type FastUiOutput = JobOutput;
