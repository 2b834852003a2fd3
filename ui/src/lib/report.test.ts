import { describe, expect, it } from 'vitest';
import { fakeCall } from './transport.fixture';
import { exportReport, IDLE_REPORT, REPORT_FILE_NAME, runReportAction, type ReportDeps, type ReportState } from './report';

function deps(answers: Record<string, unknown>, hasSaveDialog = true) {
  const calls: [string, unknown][] = [];
  const downloads: [string, string][] = [];
  const d: ReportDeps = {
    invoke: fakeCall(async (name, args) => {
      calls.push([name, args]);
      const answer = answers[name];
      if (answer instanceof Error) throw answer;
      return answer;
    }),
    hasSaveDialog: () => hasSaveDialog,
    download: (name, text) => downloads.push([name, text]),
  };
  return { d, calls, downloads };
}

const inputs = { snapshot: null, diagnoses: [], verify: [] };
const built = { build_diagnostic_report: { markdown: '# r\n', generatedAt: 'x', appVersion: '0.1.0' } };

describe('report export', () => {
  it('asks the window for a place and saves the built text there', async () => {
    const { d, calls } = deps({ ...built, 'shell:save_file_dialog': '/tmp/r.md', save_diagnostic_report: null });
    await expect(exportReport(inputs, d)).resolves.toEqual({ kind: 'saved', path: '/tmp/r.md' });
    expect(calls[1]).toEqual(['shell:save_file_dialog', { defaultName: REPORT_FILE_NAME, filters: [{ name: 'Markdown', extensions: ['md'] }] }]);
    expect(calls[2]).toEqual(['save_diagnostic_report', { path: '/tmp/r.md', markdown: '# r\n' }]);
  });

  it('records a cancelled dialog and saves nothing', async () => {
    const { d, calls } = deps({ ...built, 'shell:save_file_dialog': null });
    await expect(exportReport(inputs, d)).resolves.toEqual({ kind: 'cancelled' });
    expect(calls.map(([name]) => name)).not.toContain('save_diagnostic_report');
  });

  it('downloads the text in the browser', async () => {
    const { d, downloads } = deps(built, false);
    // The browser chooses the folder: the outcome says so, not a bare file name as if it were a path.
    await expect(exportReport(inputs, d)).resolves.toEqual({ kind: 'downloaded', fileName: REPORT_FILE_NAME });
    expect(downloads).toEqual([[REPORT_FILE_NAME, '# r\n']]);
  });

  it('shows a refused save as an error and clears busy', async () => {
    const refused = Object.assign(new Error('the report must not be saved inside a tool configuration directory'), {
      code: 'invalid_input',
    });
    const { d } = deps({ ...built, 'shell:save_file_dialog': '/h/.codex/r.md', save_diagnostic_report: refused });
    const states: ReportState[] = [];
    await runReportAction('export', () => exportReport(inputs, d), (s) => states.push(s));
    expect(states[0]).toMatchObject({ busy: 'export', outcome: null, error: null });
    const last = states[states.length - 1];
    expect(last.busy).toBeNull();
    expect(last.outcome).toBeNull();
    expect(last.error).not.toBeNull();
    expect(IDLE_REPORT.busy).toBeNull();
  });
});
