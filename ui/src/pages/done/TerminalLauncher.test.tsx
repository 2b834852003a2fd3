// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n';
import { fakeCall } from '../../lib/transport.fixture';
import type { TerminalLaunchPlan } from '../../lib/types';
import { TerminalLauncher } from './TerminalLauncher';

beforeEach(() => i18n.setLanguage('en'));
afterEach(() => {
  cleanup();
  i18n.setLanguage('zh-CN');
});

const PLAN: TerminalLaunchPlan = {
  tool: 'codex',
  dir: '/home/ana/work',
  terminal: 'open',
  program: '/usr/bin/open',
  args: ['-a', 'Terminal', '/home/ana/work'],
  displayCommand: '/usr/bin/open -a Terminal /home/ana/work',
  startsTool: false,
};

function harness(canChooseFolder: boolean) {
  const calls: [string, unknown][] = [];
  const invoke = fakeCall(async (name, args) => {
    calls.push([name, args]);
    if (name === 'shell:choose_folder_dialog') return '/home/ana/work';
    if (name === 'plan_terminal_launch') return PLAN;
    return null;
  });
  render(<TerminalLauncher tool="codex" command="codex" invoke={invoke} canChooseFolder={canChooseFolder} />);
  return calls;
}

const click = (name: string) =>
  act(async () => {
    fireEvent.click(screen.getByRole('button', { name }));
  });

describe('terminal launcher', () => {
  it('shows the plan first and starts exactly that plan only after the confirmation', async () => {
    const calls = harness(true);
    await click('Choose…');
    expect((screen.getByLabelText('Project folder') as HTMLInputElement).value).toBe('/home/ana/work');
    await click('Open a terminal…');
    const dialog = screen.getByRole('dialog', { name: 'Open a terminal and start Codex CLI' });
    expect(dialog.textContent).toContain('/usr/bin/open -a Terminal /home/ana/work');
    // Terminal.app cannot be told to run the tool: the user is told what to type.
    expect(dialog.textContent).toContain('type codex in it');
    expect(calls.map(([name]) => name)).toEqual(['shell:choose_folder_dialog', 'plan_terminal_launch']);
    expect(calls[1][1]).toEqual({ tool: 'codex', dir: '/home/ana/work' });

    await click('Cancel');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(calls.map(([name]) => name)).not.toContain('start_terminal_launch');

    await click('Open a terminal…');
    await click('Open terminal');
    expect(calls.at(-1)).toEqual(['start_terminal_launch', { plan: PLAN }]);
    expect(screen.getByTestId('terminal-opened').textContent).toBe('A terminal was opened in /home/ana/work.');
  });

  it('offers the folder dialog only where the window has one', () => {
    harness(false);
    expect(screen.queryByRole('button', { name: 'Choose…' })).toBeNull();
    expect((screen.getByLabelText('Project folder') as HTMLInputElement).value).toBe('~');
  });
});
