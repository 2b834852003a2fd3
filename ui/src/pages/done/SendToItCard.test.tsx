// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n';
import type { ReportDeps } from '../../lib/report';
import { fakeCall } from '../../lib/transport.fixture';
import { SendToItCard } from './SendToItCard';

beforeEach(() => i18n.setLanguage('en'));
afterEach(() => {
  cleanup();
  i18n.setLanguage('zh-CN');
});

/** The desktop window: its save dialog answers `chosen`. */
function desktop(chosen: string | null) {
  const calls: [string, Record<string, string>][] = [];
  const deps: ReportDeps = {
    invoke: fakeCall(async (name, args) => {
      calls.push([name, args]);
      if (name === 'build_diagnostic_report') return { markdown: '# r\n', summary: 'checks: fail\nverification: not run\n' };
      if (name === 'shell:save_file_dialog') return chosen;
      return null;
    }),
    hasSaveDialog: () => true,
    download: () => undefined,
  };
  return { deps, calls, names: () => calls.map(([name]) => name) };
}

const click = (name: string) =>
  act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
  });

describe('send to IT', () => {
  it('saves the report where the user chose, then drafts the mail with the summary and that path', async () => {
    const d = desktop('/home/ana/reports/setup.md');
    render(<SendToItCard address="it@corp.example" deps={d.deps} />);
    expect(screen.getByText(/A mail link cannot attach files/)).toBeTruthy();
    await click('Write to IT…');
    expect(d.names()).toEqual(['build_diagnostic_report', 'shell:save_file_dialog', 'save_diagnostic_report', 'open_support_mail']);
    const mail = d.calls[3][1];
    expect(mail.subject).toBe('Codex CLI / Claude Code setup: diagnostic report');
    expect(mail.body).toBe(
      'Hello,\n\nhere is the summary of the diagnostic report of my Codex CLI / Claude Code setup:\n\n' +
        'checks: fail\nverification: not run\n' +
        'The full report is saved at /home/ana/reports/setup.md; I attach it to this mail.\n',
    );
    expect(screen.getByTestId('report-saved').textContent).toBe('Report saved to: /home/ana/reports/setup.md');
    expect(screen.getByTestId('mail-opened')).toBeTruthy();
  });

  it('opens no mail when the report was not saved', async () => {
    const d = desktop(null);
    render(<SendToItCard address="it@corp.example" deps={d.deps} />);
    await click('Write to IT…');
    expect(d.names()).not.toContain('open_support_mail');
    expect(screen.getByText('Export cancelled.')).toBeTruthy();
  });

  it('offers no mail without a support address, but copying and saving', () => {
    render(<SendToItCard address="" deps={desktop(null).deps} />);
    expect(screen.queryByRole('button', { name: 'Write to IT…' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Copy report' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Save report…' })).toBeTruthy();
  });
});
