// Records of the install service: the plan of an install command and the events of its job.
import type { NormalisedError } from './errors';
import type { InstallTarget } from './steps';
import type { LogLine, MirrorEntry } from './types';

/** Answer of `plan_install` and `plan_installer_run`; `start_install` takes it back unchanged. */
export interface InstallPlan {
  readonly target: InstallTarget;
  readonly program: string;
  readonly args: readonly string[];
  readonly env: Readonly<Record<string, string>>;
  readonly displayCommand: string;
  readonly registry: MirrorEntry | null;
  readonly requiresAdmin: boolean;
  readonly explanationCode: string;
  readonly downloadUrl: string | null;
  readonly installerPath: string | null;
  readonly installerSha256: string | null;
}

/** The payload of "install://done": how a job ended, sent exactly once per job. */
export interface JobDone {
  readonly jobId: string;
  readonly success: boolean;
  readonly exitCode: number | null;
  readonly durationMs: number;
  readonly cancelled: boolean;
  readonly timedOut: boolean;
}

/** The payload of "install://output": one line a job printed. */
export interface JobOutput extends LogLine {
  readonly jobId: string;
}

/**
 * How `download_file` fails once `cancel_install` stopped it: the error object
 * `{code: "other", message: "download cancelled"}`.
 */
export function isCancelledDownload(error: NormalisedError): boolean {
  return error.code === 'other' && error.message === 'download cancelled';
}
