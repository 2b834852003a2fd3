// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n, type FixAction } from '../i18n';
import type { CheckResult, CheckStatus, EnvSnapshot } from '../lib/checks';
import { createFakeTransport, deferred, type FakeTransport } from '../lib/transport.fixture';
import { afterNextPaint } from '../lib/paint';
import { initTransport } from '../lib/transport';
import type { AppInfo } from '../lib/types';
import { appInfoStore } from '../stores/appInfo';
import { installRequestStore } from '../stores/installRequests';
import { wizardStore } from '../stores/wizard';
import { EnvCheckPage } from './EnvCheckPage';
import { PROGRESS_EVENT } from './envCheck/controller';

function result(id: string, status: CheckStatus, extra: Partial<CheckResult> = {}): CheckResult {
  return { id, status, code: `${id}.ok`, params: {}, details: [], fixes: [], durationMs: 1500, ...extra };
}

const RELEVANT = ['os', 'node', 'npm', 'claude_code', 'cc_switch', 'codex_app', 'env_vars', 'network_npm', 'network_gateway', 'network_github'];

function snapshotWith(overrides: Record<string, CheckResult>): EnvSnapshot {
  const checks = RELEVANT.map((id) => overrides[id] ?? result(id, 'pass'));
  return {
    os: { platform: 'macos', version: '14.5', arch: 'aarch64', shell: '' },
    tools: [],
    envVars: [
      { name: 'OPENAI_API_KEY', presentInSession: true, valueMasked: 'sk-****abcd', sources: [{ kind: 'shell_rc', location: '~/.zshrc:12' }] },
      { name: 'HTTP_PROXY', presentInSession: false, valueMasked: null, sources: [] },
    ],
    checks,
    overall: 'pass',
    generatedAt: 'not a date',
  };
}

let backend: FakeTransport;
let fullRun: ReturnType<typeof deferred<EnvSnapshot>>;

beforeEach(() => {
  i18n.setLanguage('en');
  fullRun = deferred<EnvSnapshot>();
  backend = createFakeTransport({ run_env_checks: () => fullRun.promise, track_event: () => null });
  initTransport(backend);
  appInfoStore.setState({ info: { platform: 'macos' } as AppInfo });
  wizardStore.setSelectedTools(['claude-code']);
  wizardStore.goTo('env_check');
});

afterEach(() => {
  cleanup();
  wizardStore.reset();
  installRequestStore.reset();
  appInfoStore.setState({ info: null });
  i18n.setLanguage('zh-CN');
});

const row = (id: string) => document.querySelector<HTMLElement>(`[data-check-id="${id}"]`)!;
const nextButton = () => screen.getByRole('button', { name: /Next/ }) as HTMLButtonElement;
const flush = () => act(async () => {});

/** Shows the page and lets it be drawn: the run is asked for after that. */
async function openPage() {
  render(<EnvCheckPage />);
  await flush();
  await act(() => afterNextPaint());
  await flush();
}

async function answer(snapshot: EnvSnapshot) {
  await act(async () => fullRun.resolve(snapshot));
}

describe('environment-check page', () => {
  it('shows the relevant rows, fills them from progress events and then from the snapshot', async () => {
    await openPage();
    const rows = [...document.querySelectorAll('[data-check-id]')].map((el) => el.getAttribute('data-check-id'));
    expect(rows).toEqual(RELEVANT);
    expect(backend.names()).toEqual(['run_env_checks']);
    expect(row('node').getAttribute('data-status')).toBe('running');
    expect(nextButton().disabled).toBe(true);

    act(() => backend.emit(PROGRESS_EVENT, result('node', 'pass', { code: 'node.ok', params: { version: 'v22.11.0' } })));
    expect(within(row('node')).getByText('Node.js v22.11.0 is installed.')).toBeTruthy();
    expect(within(row('node')).getByText('took 1.5 s')).toBeTruthy();
    expect(screen.getByText('Checking, please wait… (1 of 10 done)')).toBeTruthy();

    await answer(snapshotWith({}));
    expect(screen.getByText('All 10 checks passed.')).toBeTruthy();
    expect(nextButton().disabled).toBe(false);

    // Snapshot cards: masked value only, session pill, sources; system facts with the raw time.
    const finding = document.querySelector('[data-env-name="OPENAI_API_KEY"]')!;
    expect(finding.textContent).toContain('sk-****abcd');
    expect(finding.textContent).toContain('This session: set');
    expect(finding.textContent).toContain('Shell start-up file · ~/.zshrc:12');
    // Variables set nowhere fold into one line that opens on request.
    expect(document.querySelector('[data-env-name="HTTP_PROXY"]')).toBeNull();
    const fold = screen.getByRole('button', { name: '1 not set anywhere' });
    expect(fold.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(fold);
    expect(document.querySelector('[data-env-name="HTTP_PROXY"]')!.textContent).toContain('Not set anywhere');
    expect(screen.getByText('not a date')).toBeTruthy();

    fireEvent.click(nextButton());
    expect(wizardStore.getState().step).toBe('install');
  });

  it('treats a failure the install page fixes as a to-do: Next goes on at once, the install fix requests the target', async () => {
    const install: FixAction = { kind: 'install', tool: 'node' };
    await openPage();
    await answer(snapshotWith({ node: result('node', 'fail', { code: 'node.missing', fixes: [install] }) }));

    expect(row('node').getAttribute('data-status')).toBe('todo');
    expect(within(row('node')).getByText('To install')).toBeTruthy();
    expect(screen.getByText('1 to install on the next page, 0 with warnings, 9 passed. Next takes you there.')).toBeTruthy();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(nextButton().disabled).toBe(false);

    fireEvent.click(within(row('node')).getByRole('button', { name: 'Install Node.js' }));
    expect(installRequestStore.getState().requested).toEqual(['node']);
    expect(wizardStore.getState().step).toBe('install');

    wizardStore.goTo('env_check');
    fireEvent.click(nextButton());
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(wizardStore.getState().step).toBe('install');
  });

  it('names what nothing ahead fixes before the user goes on past it', async () => {
    const unreachable = result('network_npm', 'fail', { code: 'network.unreachable', params: { target: 'https://registry.example/' } });
    await openPage();
    await answer(snapshotWith({ network_npm: unreachable, node: result('node', 'fail', { code: 'node.missing', fixes: [{ kind: 'install', tool: 'node' }] }) }));

    expect(row('network_npm').getAttribute('data-status')).toBe('fail');
    expect(screen.getByText(/^1 blocked, 1 to install, 0 with warnings, 8 passed\./)).toBeTruthy();
    expect(nextButton().disabled).toBe(false);

    fireEvent.click(nextButton());
    const dialog = screen.getByRole('dialog', { name: 'Go on with problems left?' });
    expect(dialog.textContent).toContain('Network: npm registry');
    expect(dialog.textContent).toContain('https://registry.example/ cannot be reached.');
    // Only the block is named; the to-do is the install page's.
    expect(dialog.textContent).not.toContain('Node.js');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Stay and fix' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(wizardStore.getState().step).toBe('env_check');

    fireEvent.click(nextButton());
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Continue anyway' }));
    expect(wizardStore.getState().step).toBe('install');
  });

  it('re-runs a row: a failure shows a row error with Retry; the answer updates the row and the stored snapshot', async () => {
    await openPage();
    await answer(snapshotWith({ npm: result('npm', 'warn', { code: 'npm.ok', fixes: [{ kind: 'rerun' }] }) }));

    backend.answer('run_env_check', () => Promise.reject({ code: 'internal', message: 'boom', params: {} }));
    await act(async () => {
      fireEvent.click(within(row('npm')).getByRole('button', { name: 'Re-check' }));
    });
    expect(backend.argsOf('run_env_check')).toEqual({ id: 'npm' });
    expect(row('npm').getAttribute('data-status')).toBe('warn');
    expect(within(row('npm')).getByRole('alert').getAttribute('data-error-code')).toBe('internal');

    backend.answer('run_env_check', () => result('npm', 'pass'));
    await act(async () => {
      fireEvent.click(within(row('npm')).getByRole('button', { name: 'Retry' }));
    });
    expect(row('npm').getAttribute('data-status')).toBe('pass');
    expect(within(row('npm')).queryByRole('alert')).toBeNull();
    expect(wizardStore.getState().snapshot!.checks.find((c) => c.id === 'npm')!.status).toBe('pass');
  });

  it('keeps a PATH repair’s outcome in view while the row re-checks, and after', async () => {
    const dir = '/Users/ada/.npm-global/bin';
    const plan = { dir, platform: 'macos', location: '~/.zshrc', displayCommand: 'echo x >> ~/.zshrc', alreadyPresent: false, createsBackup: false };
    const recheck = deferred<CheckResult>();
    backend.answer('plan_path_repair', () => plan);
    backend.answer('apply_path_repair', () => ({ changed: true, location: '~/.zshrc', backupPath: null }));
    backend.answer('run_env_check', () => recheck.promise);
    await openPage();
    await answer(snapshotWith({ claude_code: result('claude_code', 'fail', { code: 'tool.not_on_path', fixes: [{ kind: 'repair_path', dir }] }) }));

    await act(async () => {
      fireEvent.click(within(row('claude_code')).getByRole('button', { name: 'Fix PATH now' }));
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Add to PATH' }));
    });
    expect(backend.names().slice(-3)).toEqual(['plan_path_repair', 'apply_path_repair', 'run_env_check']);
    expect(backend.argsOf('run_env_check')).toEqual({ id: 'claude_code' });
    expect(row('claude_code').getAttribute('data-status')).toBe('running');
    expect(within(row('claude_code')).getByText('PATH fixed')).toBeTruthy();
    expect(nextButton().disabled).toBe(true);

    await act(async () => recheck.resolve(result('claude_code', 'pass')));
    expect(row('claude_code').getAttribute('data-status')).toBe('pass');
    expect(within(row('claude_code')).getByText('PATH fixed')).toBeTruthy();
  });

  it('runs the diagnosis for a blocked result and shows the findings', async () => {
    backend.answer('diagnose', () => [{ ruleId: 'NET', severity: 'blocking', code: 'network.unreachable', params: { target: 'gw' }, actions: [], checklist: [] }]);
    await openPage();
    const snapshot = snapshotWith({ network_gateway: result('network_gateway', 'fail', { code: 'network.unreachable' }) });
    await answer(snapshot);

    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Run diagnosis' }));
    });
    expect(backend.argsOf('diagnose')).toEqual({ request: { symptoms: [], snapshot } });
    const panel = screen.getByRole('region', { name: 'Diagnosis' });
    expect(within(panel).getByText('The address cannot be reached')).toBeTruthy();
  });

  it('marks the diagnosis out of date once a check comes back different, and runs it again on request', async () => {
    const finding = { ruleId: 'NET', severity: 'blocking', code: 'network.unreachable', params: { target: 'gw' }, actions: [], checklist: [] };
    backend.answer('diagnose', () => [finding]);
    await openPage();
    await answer(
      snapshotWith({
        network_gateway: result('network_gateway', 'fail', { code: 'network.unreachable' }),
        npm: result('npm', 'warn', { code: 'npm.ok', fixes: [{ kind: 'rerun' }] }),
      }),
    );
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Run diagnosis' }));
    });
    const panel = () => screen.getByRole('region', { name: 'Diagnosis' });
    expect(panel().hasAttribute('data-outdated')).toBe(false);

    // The same outcome again changes nothing; another outcome makes the findings out of date.
    backend.answer('run_env_check', () => result('npm', 'warn', { code: 'npm.ok', fixes: [{ kind: 'rerun' }] }));
    await act(async () => {
      fireEvent.click(within(row('npm')).getByRole('button', { name: 'Re-check' }));
    });
    expect(panel().hasAttribute('data-outdated')).toBe(false);
    backend.answer('run_env_check', () => result('npm', 'pass'));
    await act(async () => {
      fireEvent.click(within(row('npm')).getByRole('button', { name: 'Re-check' }));
    });
    expect(panel().getAttribute('data-outdated')).toBe('true');
    expect(within(panel()).getByText(/may be out of date/)).toBeTruthy();

    await act(async () => {
      fireEvent.click(within(panel()).getByRole('button', { name: 'Run diagnosis' }));
    });
    expect(backend.names().filter((n) => n === 'diagnose')).toHaveLength(2);
    expect(panel().hasAttribute('data-outdated')).toBe(false);
  });

  it('says which conflicting variables no clean-up can reach, with Chinese list and colon typography', async () => {
    await openPage();
    const conflicts = result('env_vars', 'warn', {
      code: 'env_vars.conflicts',
      params: { names: 'OPENAI_API_KEY, ANTHROPIC_API_KEY', processOnly: 'ANTHROPIC_API_KEY' },
    });
    await answer(snapshotWith({ env_vars: conflicts }));
    expect(row('env_vars').textContent).toContain('override the settings from CC Switch: OPENAI_API_KEY, ANTHROPIC_API_KEY');
    expect(row('env_vars').textContent).toContain('only inherited them from whatever started it: ANTHROPIC_API_KEY.');

    act(() => i18n.setLanguage('zh-CN'));
    expect(row('env_vars').textContent).toContain('以下环境变量会覆盖 CC Switch 的设置：OPENAI_API_KEY、ANTHROPIC_API_KEY');
    expect(row('env_vars').textContent).toContain('无法在此清除：ANTHROPIC_API_KEY。');
    expect(document.querySelector('[data-env-name="OPENAI_API_KEY"]')!.textContent).toContain('当前会话：已设置');
  });

  it('shows a failed run as an error box whose Retry runs everything again', async () => {
    await openPage();
    await act(async () => fullRun.reject({ code: 'other', message: 'bridge down', params: {} }));
    expect(screen.getByText('The environment check did not complete. Please try again.')).toBeTruthy();
    backend.answer('run_env_checks', () => snapshotWith({}));
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    });
    expect(backend.names().filter((n) => n === 'run_env_checks')).toHaveLength(2);
    expect(screen.getByText('All 10 checks passed.')).toBeTruthy();
  });

  it('ends the event subscription when the page goes away', async () => {
    const { unmount } = render(<EnvCheckPage />);
    await flush();
    expect(backend.listenerCount(PROGRESS_EVENT)).toBe(1);
    unmount();
    expect(backend.listenerCount(PROGRESS_EVENT)).toBe(0);
  });
});
