// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import type { ReportDeps } from '../lib/report';
import { ReportFooter } from './ReportFooter';

beforeEach(() => i18n.setLanguage('en'));
afterEach(() => {
  cleanup();
  i18n.setLanguage('zh-CN');
});

function pendingDeps() {
  let finish: (path: string | null) => void = () => undefined;
  const deps: ReportDeps = {
    invoke: async (name) => {
      if (name === 'build_diagnostic_report') return { markdown: '# r\n', summary: '' };
      if (name === 'shell:save_file_dialog') return new Promise((resolve) => (finish = resolve));
      throw new Error(`unexpected ${name}`);
    },
    hasSaveDialog: () => true,
    download: () => undefined,
  };
  return { deps, finish: (path: string | null) => finish(path) };
}

describe('report footer', () => {
  it('disables both buttons while the export runs and says when the dialog was cancelled', async () => {
    const { deps, finish } = pendingDeps();
    render(<ReportFooter diagnoses={[]} deps={deps} />);
    expect(screen.getByText('API keys and other secrets are removed from the report.')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Export report…' }));
    });
    expect((screen.getByRole('button', { name: /Exporting/ }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: /Copy report/ }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish(null));
    expect(screen.getByText('Export cancelled.')).toBeTruthy();
    expect((screen.getByRole('button', { name: /Copy report/ }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    [true, 'Report saved to: /home/ana/reports/r.md'],
    [false, 'Report downloaded as quillmarsh-onboarding-report.md into your browser’s downloads folder.'],
  ])('says where the report went (save dialog: %s)', async (hasSaveDialog, text) => {
    const downloads: string[] = [];
    const deps: ReportDeps = {
      invoke: async (name) => {
        if (name === 'build_diagnostic_report') return { markdown: '# r\n', summary: '' };
        if (name === 'shell:save_file_dialog') return '/home/ana/reports/r.md';
        return null;
      },
      hasSaveDialog: () => hasSaveDialog,
      download: (name) => void downloads.push(name),
    };
    render(<ReportFooter diagnoses={[]} deps={deps} />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Export report…' }));
    });
    expect(screen.getByTestId('report-saved').textContent).toBe(text);
    expect(downloads).toEqual(hasSaveDialog ? [] : ['quillmarsh-onboarding-report.md']);
  });

  it('shows a failed build in the error box', async () => {
    const deps: ReportDeps = {
      invoke: async () => {
        throw Object.assign(new Error('bad arguments'), { code: 'serde' });
      },
      hasSaveDialog: () => true,
      download: () => undefined,
    };
    render(<ReportFooter diagnoses={[]} deps={deps} />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Export report…' }));
    });
    expect(screen.getByText('The report could not be created')).toBeTruthy();
    expect(screen.queryByText(/Report saved to/)).toBeNull();
  });
});
