// The diagnostic report actions of a diagnosis panel: copy the redacted text, or export it
// through the window's save dialog (the browser bridge downloads it instead).
import type { EnvSnapshot } from './checks';
import type { Diagnosis } from './diagnoses';
import { normaliseError, type NormalisedError } from './errors';
import type { Call } from './commands';
import type { VerifyResult } from './types';

export const REPORT_FILE_NAME = 'quillmarsh-onboarding-report.md';
export const REPORT_FILTERS = [{ name: 'Markdown', extensions: ['md'] }] as const;

export interface ReportInputs {
  readonly snapshot: EnvSnapshot | null;
  readonly diagnoses: readonly Diagnosis[];
  readonly verify: readonly VerifyResult[];
}

/**
 * Where the report went: saved by the backend at a full path the user chose, or handed to the
 * browser, which puts it in its own downloads folder under the name given.
 */
export type ExportOutcome =
  | { readonly kind: 'saved'; readonly path: string }
  | { readonly kind: 'downloaded'; readonly fileName: string }
  | { readonly kind: 'cancelled' };

export interface ReportDeps {
  readonly invoke: Call;
  /** True inside the desktop window, where the native save dialog exists. */
  readonly hasSaveDialog: () => boolean;
  /** The browser bridge's way to hand the text over: a download. */
  readonly download: (fileName: string, text: string) => void;
}

/** The report's text and its short summary (for a mail), as the backend composed them. */
export async function buildReportParts(
  inputs: ReportInputs,
  deps: Pick<ReportDeps, 'invoke'>,
): Promise<{ readonly markdown: string; readonly summary: string }> {
  const report = await deps.invoke('build_diagnostic_report', {
    snapshot: inputs.snapshot,
    diagnoses: inputs.diagnoses,
    verify: inputs.verify,
  });
  return { markdown: report.markdown, summary: report.summary ?? '' };
}

export async function buildReport(inputs: ReportInputs, deps: Pick<ReportDeps, 'invoke'>): Promise<string> {
  return (await buildReportParts(inputs, deps)).markdown;
}

/** Builds the report and puts it where the user chose; errors propagate. */
export async function exportReport(inputs: ReportInputs, deps: ReportDeps): Promise<ExportOutcome> {
  return saveReport(await buildReport(inputs, deps), deps);
}

/** Puts a built report where the user chose: the window's save dialog, or a browser download. */
export async function saveReport(markdown: string, deps: ReportDeps): Promise<ExportOutcome> {
  if (!deps.hasSaveDialog()) {
    deps.download(REPORT_FILE_NAME, markdown);
    return { kind: 'downloaded', fileName: REPORT_FILE_NAME };
  }
  const path = await deps.invoke('shell:save_file_dialog', {
    defaultName: REPORT_FILE_NAME,
    filters: REPORT_FILTERS,
  });
  if (!path) return { kind: 'cancelled' };
  await deps.invoke('save_diagnostic_report', { path, markdown });
  return { kind: 'saved', path };
}

export function browserDownload(fileName: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'text/markdown;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

export interface ReportState {
  readonly busy: 'copy' | 'export' | null;
  readonly outcome: ExportOutcome | null;
  readonly error: NormalisedError | null;
  readonly copyFailed: boolean;
}

export const IDLE_REPORT: ReportState = { busy: null, outcome: null, error: null, copyFailed: false };

/** Runs one report action with the state changes around it; busy is cleared in every case. */
export async function runReportAction(
  kind: 'copy' | 'export',
  action: () => Promise<ExportOutcome | null>,
  set: (state: ReportState) => void,
): Promise<void> {
  let state: ReportState = { busy: kind, outcome: null, error: null, copyFailed: false };
  set(state);
  try {
    const outcome = await action();
    state = { ...state, outcome };
  } catch (failure) {
    state = { ...state, error: normaliseError(failure) };
  }
  set({ ...state, busy: null });
}
