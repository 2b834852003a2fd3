// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../i18n';
import { createFakeTransport, type FakeTransport } from '../../lib/transport.fixture';
import { initTransport } from '../../lib/transport';
import { FastUiCard } from './FastUiCard';
import type { FastUiPlan, FastUiStatus } from '../../lib/fastUi';

const ready: FastUiStatus = {
  supported: true,
  toolkitVersion: '2026.08.19-minimal',
  testedCodexBuild: 'OpenAI.Codex 26.814.5167.0',
  toolkitAvailable: true,
  codexAppFound: true,
  codexAppPath: 'C:\\Program Files\\WindowsApps\\OpenAI.Codex',
  installed: false,
  installRoot: 'C:\\Users\\u\\AppData\\Local\\Quillmarsh\\ZurozAderEV',
  shortcutPath: 'C:\\Users\\u\\AppData\\Local\\Quillmarsh\\ZurozAderEV\\Zuroz Ader EV.lnk',
  blockedCode: null,
};

const installPlan: FastUiPlan = {
  action: 'install',
  displayCommand: 'powershell.exe -NoProfile -File C:\\cache\\install.ps1 -OutputRoot C:\\root',
  installRoot: ready.installRoot,
  shortcutPath: ready.shortcutPath,
  toolkitVersion: ready.toolkitVersion,
  toolkitSha256: 'ab'.repeat(32),
  reinstall: false,
};

let backend: FakeTransport;
let status: FastUiStatus;

beforeEach(() => {
  i18n.setLanguage('en');
  status = ready;
  backend = createFakeTransport({
    codex_fast_ui_status: () => status,
    plan_codex_fast_ui: (args) => ({ ...installPlan, action: args.action }),
    start_codex_fast_ui: () => ({ jobId: 'job-1' }),
  });
  initTransport(backend);
});

afterEach(() => {
  cleanup();
  i18n.setLanguage('zh-CN');
});

const flush = () => act(async () => {});
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const enabled = () =>
  ['Install', 'Reinstall', 'Verify', 'Restore']
    .filter((name) => screen.queryByRole('button', { name }))
    .map((name) => `${name}:${button(name).disabled ? 'off' : 'on'}`);

describe('Fast UI card', () => {
  it('shows each state the backend reports', async () => {
    const cases: { name: string; status: FastUiStatus; text: string; buttons: string[] }[] = [
      { name: 'ready', status: ready, text: 'Unofficial add-on', buttons: ['Install:on', 'Verify:off', 'Restore:off'] },
      { name: 'installed', status: { ...ready, installed: true }, text: `Installed. Shortcut: ${ready.shortcutPath}`, buttons: ['Reinstall:on', 'Verify:on', 'Restore:on'] },
      { name: 'toolkit damaged', status: { ...ready, toolkitAvailable: false, blockedCode: 'guide:fastui.blocked.toolkit_missing' }, text: 'The toolkit is missing from this installation or is damaged. Please reinstall this assistant.', buttons: ['Install:off', 'Verify:off', 'Restore:off'] },
      { name: 'no Codex app', status: { ...ready, codexAppFound: false, blockedCode: 'guide:fastui.blocked.codex_app_missing' }, text: 'Install the Codex desktop client first.', buttons: ['Install:off', 'Verify:off', 'Restore:off'] },
      { name: 'no Codex app, installed', status: { ...ready, installed: true, codexAppFound: false, blockedCode: 'guide:fastui.blocked.codex_app_missing' }, text: 'Installed. Shortcut:', buttons: ['Reinstall:off', 'Verify:on', 'Restore:on'] },
    ];
    for (const c of cases) {
      status = c.status;
      render(<FastUiCard />);
      await flush();
      expect(screen.getByText(c.text, { exact: false }), c.name).toBeTruthy();
      expect(enabled(), c.name).toEqual(c.buttons);
      cleanup();
    }
  });

  it.each([
    ['the status cannot be read', () => Promise.reject({ code: 'other', message: 'x', params: {} })],
    [
      'the toolkit cannot run here (not Windows)',
      () => ({ ...ready, supported: false, toolkitAvailable: false, codexAppFound: false, codexAppPath: null, blockedCode: 'guide:fastui.blocked.not_windows' }),
    ],
  ])('renders nothing while the status is unknown, nor when %s', async (_, answer) => {
    backend.answer('codex_fast_ui_status', answer);
    const { container } = render(<FastUiCard />);
    expect(container.innerHTML).toBe('');
    await flush();
    expect(container.innerHTML).toBe('');
  });

  it('plans, confirms with the command and the digest, and follows only its own job', async () => {
    render(<FastUiCard />);
    await flush();
    fireEvent.click(button('Install'));
    await flush();
    expect(backend.argsOf('plan_codex_fast_ui')).toEqual({ action: 'install' });
    expect(screen.getByText('Run the Zuroz Ader EV toolkit?')).toBeTruthy();
    expect(screen.getByText(installPlan.displayCommand)).toBeTruthy();
    expect(screen.getByText(new RegExp(installPlan.toolkitSha256))).toBeTruthy();
    fireEvent.click(button('Run'));
    await flush();
    expect(backend.argsOf('start_codex_fast_ui')).toEqual({ plan: installPlan });
    expect(screen.queryByText('Run the Zuroz Ader EV toolkit?')).toBeNull();
    expect(screen.getByText('Starting the toolkit…')).toBeTruthy();
    expect(enabled()).toEqual(['Install:off', 'Verify:off', 'Restore:off']);

    await act(async () => {
      backend.emit('fastui://output', { jobId: 'other', stream: 'stdout', line: 'not ours' });
      backend.emit('fastui://output', { jobId: 'job-1', stream: 'stdout', line: 'Installed in C:\\root' });
      backend.emit('fastui://done', { jobId: 'other', success: false, exitCode: 1, durationMs: 1, cancelled: false, timedOut: false });
    });
    expect(screen.queryByText('not ours')).toBeNull();
    expect(screen.getByText('Installed in C:\\root')).toBeTruthy();
    expect(screen.queryByText('The toolkit failed. See the output above.')).toBeNull();

    status = { ...ready, installed: true };
    const before = backend.names().filter((n) => n === 'codex_fast_ui_status').length;
    await act(async () => {
      backend.emit('fastui://done', { jobId: 'job-1', success: true, exitCode: 0, durationMs: 5, cancelled: false, timedOut: false });
    });
    await flush();
    expect(screen.getByText('The toolkit finished successfully.')).toBeTruthy();
    expect(backend.names().filter((n) => n === 'codex_fast_ui_status').length).toBe(before + 1);
    expect(button('Reinstall').disabled).toBe(false);
  });

  it('shows a refused plan or start in the card, with the buttons still there', async () => {
    status = { ...ready, installed: true };
    backend.answer('plan_codex_fast_ui', () =>
      Promise.reject({ code: 'unsupported', message: 'not supported on this platform: guide:fastui.blocked.not_installed', params: { reason: 'guide:fastui.blocked.not_installed' } }),
    );
    render(<FastUiCard />);
    await flush();
    fireEvent.click(button('Verify'));
    await flush();
    expect(screen.queryByText('Run the Zuroz Ader EV toolkit?')).toBeNull();
    expect(screen.getByText(/There is no patched copy yet/)).toBeTruthy();
    expect(button('Verify').disabled).toBe(false);

    backend.answer('plan_codex_fast_ui', (args) => ({ ...installPlan, action: args.action, reinstall: true }));
    backend.answer('start_codex_fast_ui', () =>
      Promise.reject({ code: 'invalid_input', message: 'fast-ui plan does not match the current machine state', params: {} }),
    );
    fireEvent.click(button('Reinstall'));
    await flush();
    expect(screen.getByText('A patched copy already exists; it will be replaced.')).toBeTruthy();
    fireEvent.click(button('Run'));
    await flush();
    expect(screen.queryByText('Run the Zuroz Ader EV toolkit?')).toBeNull();
    expect(screen.getByText('Error code: invalid_input')).toBeTruthy();
    expect(button('Reinstall').disabled).toBe(false);
  });

  it('a job that ends before its start call answers still ends in the card', async () => {
    backend.answer('start_codex_fast_ui', () => {
      backend.emit('fastui://output', { jobId: 'job-9', stream: 'system', line: 'powershell.exe …' });
      backend.emit('fastui://done', { jobId: 'job-9', success: false, exitCode: null, durationMs: 0, cancelled: false, timedOut: false });
      return { jobId: 'job-9' };
    });
    render(<FastUiCard />);
    await flush();
    fireEvent.click(button('Install'));
    await flush();
    fireEvent.click(button('Run'));
    await flush();
    expect(screen.getByText('The toolkit failed. See the output above.')).toBeTruthy();
    expect(button('Install').disabled).toBe(false);
  });
});
