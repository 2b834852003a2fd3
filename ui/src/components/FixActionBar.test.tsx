// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n, type FixAction } from '../i18n';
import type { CaFilePlan, CaFileResult, EnvCleanupPlan, PathRepairPlan } from '../lib/remediation';
import { createFakeTransport, deferred, type FakeTransport } from '../lib/transport.fixture';
import { initTransport } from '../lib/transport';
import { installRequestStore } from '../stores/installRequests';
import { wizardStore } from '../stores/wizard';
import { FixActionBar } from './FixActionBar';

let backend: FakeTransport;

beforeEach(() => {
  i18n.setLanguage('en');
  backend = createFakeTransport({ open_external: () => null, open_system_uri: () => null });
  initTransport(backend);
});

afterEach(() => {
  cleanup();
  wizardStore.reset();
  installRequestStore.reset();
  i18n.setLanguage('zh-CN');
});

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const press = async (name: string | RegExp) => {
  await act(async () => {
    fireEvent.click(button(name));
  });
};

describe('fix-action bar buttons', () => {
  it('renders nothing for an empty list, or for a lone re-check without a re-run action', () => {
    const { container, rerender } = render(<FixActionBar fixes={[]} />);
    expect(container.innerHTML).toBe('');
    rerender(<FixActionBar fixes={[{ kind: 'rerun' }]} />);
    expect(container.innerHTML).toBe('');
  });

  it.each<[string, FixAction, string, string | null, 'primary' | 'secondary', [string, Record<string, string>] | null]>([
    ['open_url', { kind: 'open_url', url: 'https://nodejs.org/en/download', labelCode: 'node_download' }, 'Open Node.js download page', 'https://nodejs.org/en/download', 'secondary', ['open_external', { url: 'https://nodejs.org/en/download' }]],
    ['open_url with an unknown label', { kind: 'open_url', url: 'https://x.test', labelCode: 'mystery_page' }, 'Open mystery_page', 'https://x.test', 'secondary', ['open_external', { url: 'https://x.test' }]],
    ['open_system_uri', { kind: 'open_system_uri', uri: 'ms_store_codex_app' }, 'Open in Microsoft Store', 'Opens the Codex desktop client page in the Microsoft Store app', 'secondary', ['open_system_uri', { uri: 'ms_store_codex_app' }]],
    ['go_to_step', { kind: 'go_to_step', step: 'configure' }, 'Go to “Configure”', null, 'secondary', null],
    ['install', { kind: 'install', tool: 'node' }, 'Install Node.js', null, 'primary', null],
    ['repair_path', { kind: 'repair_path', dir: '/opt/node/bin' }, 'Fix PATH now', '/opt/node/bin', 'primary', null],
    ['clean_env_vars', { kind: 'clean_env_vars', names: ['OPENAI_API_KEY', 'OPENAI_BASE_URL'] }, 'Clean up environment variables', 'OPENAI_API_KEY, OPENAI_BASE_URL', 'primary', null],
    ['set_ca_file', { kind: 'set_ca_file' }, 'Use the company certificate…', 'Makes npm, Claude Code and this assistant trust the company root certificate file from IT', 'primary', null],
  ])('%s: label, tooltip, style and the command it sends', async (_, action, label, tooltip, variant, command) => {
    render(<FixActionBar fixes={[action]} />);
    const element = button(label);
    expect(element.getAttribute('title')).toBe(tooltip);
    expect(element.className).toContain(`btn-${variant}`);
    if (command) {
      await press(label);
      expect(backend.calls).toEqual([{ name: command[0], args: command[1] }]);
    }
  });

  it('go_to_step navigates; install uses the bar’s install action, or asks the install step for the target without one', () => {
    const onInstall = vi.fn();
    const { rerender } = render(<FixActionBar fixes={[{ kind: 'go_to_step', step: 'configure' }, { kind: 'install', tool: 'cc-switch' }]} onInstall={onInstall} />);
    fireEvent.click(button('Go to “Configure”'));
    expect(wizardStore.getState().step).toBe('configure');
    fireEvent.click(button('Install CC Switch'));
    expect(onInstall).toHaveBeenCalledWith('cc-switch');
    expect(wizardStore.getState().step).toBe('configure');

    rerender(<FixActionBar fixes={[{ kind: 'install', tool: 'cc-switch' }]} />);
    fireEvent.click(button('Install CC Switch'));
    expect(wizardStore.getState().step).toBe('install');
    // The install page shows the target's card even when the check snapshot does not ask for it.
    expect(installRequestStore.getState().requested).toEqual(['cc-switch']);
  });

  it('re-check calls the re-run action', () => {
    const onRerun = vi.fn();
    render(<FixActionBar fixes={[{ kind: 'rerun' }]} onRerun={onRerun} />);
    fireEvent.click(button('Re-check'));
    expect(onRerun).toHaveBeenCalledTimes(1);
  });

  it('opens several instruction panels at once, with their parameters and line breaks', () => {
    render(
      <FixActionBar
        fixes={[
          { kind: 'instructions', code: 'checks:tool.instructions.not_on_path', params: { dir: '/usr/local/bin' } },
          { kind: 'instructions', code: 'checks:windows_terminal.instructions.install', params: {} },
        ]}
      />,
    );
    const [first, second] = screen.getAllByRole('button', { name: 'Show instructions' });
    fireEvent.click(first);
    fireEvent.click(second);
    const panels = screen.getAllByRole('status').filter((el) => el.classList.contains('instructions'));
    expect(panels).toHaveLength(2);
    expect(panels[0].textContent).toContain('add /usr/local/bin to your PATH');
    expect(panels[1].textContent).toContain('1. Open the Microsoft Store.\n2.');
    expect(first.getAttribute('aria-expanded')).toBe('true');

    fireEvent.click(screen.getAllByRole('button', { name: 'Hide instructions' })[0]);
    expect(screen.getAllByRole('button', { name: 'Show instructions' })).toHaveLength(1);
  });

  it('shows a failure to open a link under the buttons, and clears it on the next attempt', async () => {
    const link = deferred();
    backend.answer('open_external', () => Promise.reject({ code: 'other', message: 'no browser', params: {} }));
    render(<FixActionBar fixes={[{ kind: 'open_url', url: 'https://x.test', labelCode: 'docs' }]} />);
    await press('Open documentation');
    expect(screen.getByRole('alert').textContent).toContain('no browser');

    backend.answer('open_external', () => link.promise);
    await press('Open documentation');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

// ---- the repair dialogs ------------------------------------------------------------------

const pathPlan: PathRepairPlan = {
  dir: '/Users/ada/.npm-global/bin',
  platform: 'macos',
  location: '~/.zshrc',
  displayCommand: 'echo \'export PATH="/Users/ada/.npm-global/bin:$PATH"  # added by Quillmarsh Vidodivazu\' >> ~/.zshrc',
  alreadyPresent: false,
  createsBackup: true,
};

const cleanupPlan: EnvCleanupPlan = {
  platform: 'windows',
  requiresAdmin: true,
  items: [
    {
      name: 'OPENAI_API_KEY',
      source: { kind: 'user_registry', location: 'HKCU\\Environment' },
      value: 'sk-live-1234567890',
      line: null,
      action: 'delete_user_registry',
      displayCommand: 'reg delete "HKCU\\Environment" /v OPENAI_API_KEY /f',
    },
    {
      name: 'OPENAI_BASE_URL',
      source: { kind: 'shell_rc', location: '~/.bashrc:7' },
      value: 'https://old.example',
      line: 'export OPENAI_BASE_URL=https://old.example',
      action: 'comment_out_rc_line',
      displayCommand: '# comment out ~/.bashrc:7 (backup first)',
    },
  ],
};

const dialog = () => screen.getByRole('dialog');
const confirmButton = () => within(dialog()).getAllByRole('button').at(-1) as HTMLButtonElement;

async function openDialog(fixes: FixAction[], label: string, onRerun = vi.fn()) {
  render(<FixActionBar fixes={fixes} onRerun={onRerun} />);
  await press(label);
  return onRerun;
}

describe('PATH repair dialog', () => {
  const fix: FixAction = { kind: 'repair_path', dir: pathPlan.dir };

  it('plans, shows the plan, applies it exactly as received, then shows the outcome and re-checks', async () => {
    const plan = deferred<PathRepairPlan>();
    backend.answer('plan_path_repair', () => plan.promise);
    backend.answer('apply_path_repair', () => ({ changed: true, location: '~/.zshrc', backupPath: '/Users/ada/.zshrc.quillmarsh-20250101-120000.bak' }));
    const onRerun = await openDialog([fix], 'Fix PATH now');

    expect(within(dialog()).getByText('Preparing…')).toBeTruthy();
    expect(confirmButton().disabled).toBe(true);
    await act(async () => plan.resolve(pathPlan));

    expect(within(dialog()).getByText('~/.zshrc')).toBeTruthy();
    expect(dialog().textContent).toContain(pathPlan.displayCommand);
    expect(within(dialog()).getByText('The file is backed up before it is changed.')).toBeTruthy();
    expect(within(dialog()).queryByText(/already in your PATH/)).toBeNull();

    await act(async () => {
      fireEvent.click(within(dialog()).getByRole('button', { name: 'Add to PATH' }));
    });
    expect(backend.names()).toEqual(['plan_path_repair', 'apply_path_repair']);
    expect(backend.argsOf('plan_path_repair')).toEqual({ dir: pathPlan.dir });
    expect(backend.argsOf('apply_path_repair')!.plan).toBe(pathPlan);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onRerun).toHaveBeenCalledTimes(1);

    const outcome = screen.getByText('PATH fixed').closest('.callout')!;
    expect(outcome.textContent).toContain(`Added ${pathPlan.dir} to PATH (~/.zshrc).`);
    expect(outcome.textContent).toContain('Backup: /Users/ada/.zshrc.quillmarsh-20250101-120000.bak');

    // Opening the dialog again clears the last outcome.
    await press('Fix PATH now');
    expect(screen.queryByText('PATH fixed')).toBeNull();
  });

  it('says when the folder is already present, and reports an unchanged result', async () => {
    backend.answer('plan_path_repair', () => ({ ...pathPlan, alreadyPresent: true, createsBackup: false }));
    backend.answer('apply_path_repair', () => ({ changed: false, location: '~/.zshrc', backupPath: null }));
    await openDialog([fix], 'Fix PATH now');
    expect(within(dialog()).getByText(/already in your PATH/)).toBeTruthy();
    await act(async () => {
      fireEvent.click(confirmButton());
    });
    const outcome = screen.getByText('PATH fixed').closest('.callout')!;
    expect(outcome.textContent).toContain(`${pathPlan.dir} was already in PATH; nothing was changed.`);
    expect(outcome.textContent).not.toContain('Backup:');
  });

  it('on Windows says that the old PATH value is kept in a file, not that a file is backed up', async () => {
    backend.answer('plan_path_repair', () => ({
      ...pathPlan,
      platform: 'windows',
      location: 'HKCU\\Environment\\Path',
      createsBackup: true,
    }));
    await openDialog([fix], 'Fix PATH now');
    expect(within(dialog()).getByText(/The current PATH value is saved to a file before it is changed/)).toBeTruthy();
    expect(within(dialog()).queryByText('The file is backed up before it is changed.')).toBeNull();
  });

  it.each([
    ['planning', ['plan_path_repair']],
    ['applying', ['plan_path_repair', 'apply_path_repair']],
  ])('closes and shows the error in the bar when %s fails, without re-checking', async (stage, expectedCalls) => {
    const refusal = () => Promise.reject({ code: 'invalid_input', message: 'PATH repair plan does not match the current machine state', params: {} });
    backend.answer('plan_path_repair', stage === 'planning' ? refusal : () => pathPlan);
    backend.answer('apply_path_repair', refusal);
    const onRerun = await openDialog([fix], 'Fix PATH now');
    if (stage === 'applying') {
      await act(async () => {
        fireEvent.click(confirmButton());
      });
    }
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(backend.names()).toEqual(expectedCalls);
    expect(screen.getByRole('alert').getAttribute('data-error-code')).toBe('invalid_input');
    expect(onRerun).not.toHaveBeenCalled();
  });

  it('stays open while applying, so the answer of a running repair is still shown', async () => {
    const applied = deferred();
    backend.answer('plan_path_repair', () => pathPlan);
    backend.answer('apply_path_repair', () => applied.promise);
    const onRerun = await openDialog([fix], 'Fix PATH now');
    await act(async () => {
      fireEvent.click(confirmButton());
    });
    fireEvent.keyDown(dialog(), { key: 'Escape' });
    expect(screen.getByRole('dialog')).toBeTruthy();
    await act(async () => applied.resolve({ changed: true, location: '~/.zshrc', backupPath: null }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('PATH fixed')).toBeTruthy();
    expect(onRerun).toHaveBeenCalledTimes(1);
  });

  it('cancel closes without applying', async () => {
    backend.answer('plan_path_repair', () => pathPlan);
    await openDialog([fix], 'Fix PATH now');
    await act(async () => {
      fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.names()).toEqual(['plan_path_repair']);
  });
});

describe('environment clean-up dialog', () => {
  const fix: FixAction = { kind: 'clean_env_vars', names: ['OPENAI_API_KEY', 'OPENAI_BASE_URL'] };

  it('shows every source with its value, hides values on request, and applies the plan as received', async () => {
    backend.answer('plan_env_cleanup', () => cleanupPlan);
    backend.answer('apply_env_cleanup', () => ({
      removed: ['OPENAI_BASE_URL ← ~/.bashrc:7'],
      failed: ['OPENAI_API_KEY ← HKCU\\Environment: access denied'],
      backups: ['/home/ada/.bashrc.quillmarsh-20250101-120000.bak'],
    }));
    const onRerun = await openDialog([fix], 'Clean up environment variables');
    expect(backend.argsOf('plan_env_cleanup')).toEqual({ names: ['OPENAI_API_KEY', 'OPENAI_BASE_URL'] });

    const body = within(dialog());
    expect(body.getByText(/Some variables are set for all users/)).toBeTruthy();
    expect(body.getByText('sk-live-1234567890')).toBeTruthy();
    expect(body.getByText('export OPENAI_BASE_URL=https://old.example')).toBeTruthy();
    expect([...dialog().querySelectorAll('.cleanup-source')].map((el) => el.textContent)).toEqual([
      'User environment variables (registry) · HKCU\\Environment',
      'Shell start-up file · ~/.bashrc:7',
    ]);

    fireEvent.click(body.getByRole('button', { name: 'Hide values' }));
    expect(dialog().textContent).not.toContain('sk-live');
    expect(dialog().textContent).not.toContain('old.example');
    expect(body.getAllByText('(hidden)')).toHaveLength(3);
    // Commands name the variable, never its value, so they stay.
    expect(body.getByText('reg delete "HKCU\\Environment" /v OPENAI_API_KEY /f')).toBeTruthy();

    await act(async () => {
      fireEvent.click(body.getByRole('button', { name: 'Remove them (needs administrator rights)' }));
    });
    expect(backend.names()).toEqual(['plan_env_cleanup', 'apply_env_cleanup']);
    expect(backend.argsOf('apply_env_cleanup')!.plan).toBe(cleanupPlan);
    expect(onRerun).toHaveBeenCalledTimes(1);

    const outcome = screen.getByText('Environment variables cleaned up').closest('.callout')!;
    expect(outcome.className).toContain('callout-warning');
    expect(outcome.textContent).toContain('Removed: OPENAI_BASE_URL ← ~/.bashrc:7');
    expect(outcome.textContent).toContain('Could not remove: OPENAI_API_KEY ← HKCU\\Environment');
    // Each failure gives its reason on a line of its own.
    expect(within(outcome as HTMLElement).getByText('OPENAI_API_KEY ← HKCU\\Environment: access denied')).toBeTruthy();
    expect(outcome.textContent).toContain('Backups: /home/ada/.bashrc.quillmarsh-20250101-120000.bak');
    expect(outcome.textContent).toContain('Close every open terminal window');
  });

  it('a plan of process-only variables: the "nothing removable" note, and nothing to confirm', async () => {
    const processOnly: EnvCleanupPlan = {
      platform: 'macos',
      requiresAdmin: false,
      items: [{ name: 'OPENAI_API_KEY', source: { kind: 'process', location: 'process' }, value: 'sk-x', line: null, action: 'none', displayCommand: '' }],
    };
    backend.answer('plan_env_cleanup', () => processOnly);
    backend.answer('apply_env_cleanup', () => ({ removed: [], failed: [], backups: [] }));
    await openDialog([fix], 'Clean up environment variables');
    const body = within(dialog());
    expect(body.getAllByText(/this program only inherited the variable/)).toHaveLength(2);
    expect(body.queryByText('Equivalent command')).toBeNull();
    const confirm = body.getByRole('button', { name: 'Remove them' }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    await act(async () => {
      fireEvent.click(confirm);
    });
    expect(backend.names()).toEqual(['plan_env_cleanup']);
    fireEvent.click(body.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('in Chinese, names the reasons it knows in Chinese and quotes the ones it does not', async () => {
    backend.answer('plan_env_cleanup', () => cleanupPlan);
    backend.answer('apply_env_cleanup', () => ({
      removed: ['OPENAI_BASE_URL ← ~/.bashrc:7 (already removed)'],
      failed: [
        'OPENAI_API_KEY ← process: set only in this process; restart the launcher instead',
        'OPENAI_API_KEY ← HKCU\\Environment: access denied',
      ],
      backups: ['/a.bak', '/b.bak'],
    }));
    await openDialog([fix], 'Clean up environment variables');
    act(() => i18n.setLanguage('zh-CN'));
    await act(async () => {
      fireEvent.click(within(dialog()).getByRole('button', { name: '清除（需要管理员权限）' }));
    });
    const outcome = screen.getByText('环境变量清理完成').closest('.callout')!;
    expect(outcome.textContent).toContain('已清除：OPENAI_BASE_URL ← ~/.bashrc:7（已不存在）');
    expect(outcome.textContent).toContain('未能清除：OPENAI_API_KEY ← process、OPENAI_API_KEY ← HKCU\\Environment');
    expect(outcome.textContent).toContain('OPENAI_API_KEY ← process：此处无法清除');
    expect(outcome.textContent).toContain('OPENAI_API_KEY ← HKCU\\Environment：「access denied」');
    expect(outcome.textContent).toContain('备份文件：/a.bak、/b.bak');
    expect(outcome.textContent).not.toContain('restart the launcher');
  });

  it('says so when no source was found', async () => {
    backend.answer('plan_env_cleanup', () => ({ platform: 'linux', requiresAdmin: false, items: [] }));
    await openDialog([fix], 'Clean up environment variables');
    expect(within(dialog()).getByText('No removable source was found.')).toBeTruthy();
    expect(within(dialog()).queryByRole('button', { name: 'Hide values' })).toBeNull();
  });
});

describe('company certificate dialog', () => {
  const fix: FixAction = { kind: 'set_ca_file' };
  const file = '/home/ada/certs/company-root.pem';
  const caPlan: CaFilePlan = {
    file,
    variables: ['NODE_EXTRA_CA_CERTS', 'QUILLMARSH_EXTRA_CA_CERTS'],
    platform: 'linux',
    location: '~/.bashrc',
    displayCommand: `export NODE_EXTRA_CA_CERTS="${file}"\nexport QUILLMARSH_EXTRA_CA_CERTS="${file}"`,
    alreadyPresent: false,
    createsBackup: true,
  };
  const field = () => within(dialog()).getByLabelText('Certificate file (full path)') as HTMLInputElement;
  const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
  const askWithEnter = async () => {
    await act(async () => {
      fireEvent.keyDown(field(), { key: 'Enter' });
    });
  };

  it.each<[string, CaFilePlan, CaFileResult, string, string | null]>([
    [
      'a new setting',
      caPlan,
      { changed: true, location: '~/.bashrc', backupPath: '/home/ada/.bashrc.quillmarsh-20250101-120000.bak' },
      `NODE_EXTRA_CA_CERTS, QUILLMARSH_EXTRA_CA_CERTS now point to ${file} (~/.bashrc).`,
      'Backup: /home/ada/.bashrc.quillmarsh-20250101-120000.bak',
    ],
    [
      'a setting already present',
      { ...caPlan, alreadyPresent: true, createsBackup: false },
      { changed: false, location: '~/.bashrc', backupPath: null },
      `NODE_EXTRA_CA_CERTS, QUILLMARSH_EXTRA_CA_CERTS already pointed to ${file} (~/.bashrc); nothing was changed.`,
      null,
    ],
  ])('%s: plans the trimmed path on Enter, shows the plan, applies it as received and shows the outcome', async (_, plan, result, outcomeText, backupText) => {
    backend.answer('plan_ca_file', () => plan);
    backend.answer('apply_ca_file', () => result);
    const onRerun = await openDialog([fix], 'Use the company certificate…');
    expect(document.activeElement).toBe(field());
    expect(confirmButton().disabled).toBe(true);

    type(`  ${file}  `);
    await askWithEnter();
    expect(backend.calls).toEqual([{ name: 'plan_ca_file', args: { file } }]);
    const body = within(dialog());
    expect(body.getByText('~/.bashrc')).toBeTruthy();
    expect(body.getByText('NODE_EXTRA_CA_CERTS, QUILLMARSH_EXTRA_CA_CERTS')).toBeTruthy();
    expect(dialog().querySelector('.copy-field-value')!.textContent).toBe(plan.displayCommand);
    expect(body.queryByText('The file is backed up before it is changed.') !== null).toBe(plan.createsBackup);
    expect(body.queryByText(/^Already set/) !== null).toBe(plan.alreadyPresent);
    expect(body.getByText(/never turns certificate checks off/)).toBeTruthy();

    await act(async () => {
      fireEvent.click(body.getByRole('button', { name: 'Set the variables' }));
    });
    expect(backend.names()).toEqual(['plan_ca_file', 'apply_ca_file']);
    expect(backend.argsOf('apply_ca_file')!.plan).toBe(plan);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(onRerun).toHaveBeenCalledTimes(1);

    const outcome = screen.getByText('Company certificate set').closest('.callout')!;
    expect(outcome.textContent).toContain(outcomeText);
    if (backupText) expect(outcome.textContent).toContain(backupText);
    else expect(outcome.textContent).not.toContain('Backup:');
    expect(outcome.textContent).toContain('Restart this assistant and open a new terminal');
  });

  it('shows a refused path beside the field with the backend’s reason; a corrected path plans again, and editing withdraws the plan', async () => {
    const wrong = '/home/ada/certs/company-root.txt';
    backend.answer('plan_ca_file', (args) =>
      args.file === wrong
        ? Promise.reject({ code: 'invalid_input', message: `not a certificate file (PEM): ${wrong}`, params: {} })
        : caPlan,
    );
    await openDialog([fix], 'Use the company certificate…');

    type(wrong);
    await press('Show what will change');
    const alert = within(dialog()).getByRole('alert');
    expect(alert.textContent).toContain('This file cannot be used');
    expect(alert.textContent).toContain(`not a certificate file (PEM): ${wrong}`);
    expect(field().getAttribute('aria-invalid')).toBe('true');
    expect(field().getAttribute('aria-describedby')).toContain(alert.parentElement!.id);
    expect(document.activeElement).toBe(field());
    expect(confirmButton().disabled).toBe(true);

    type(file);
    // Enter that ends a Chinese input method's composition only confirms the characters.
    fireEvent.keyDown(field(), { key: 'Enter', isComposing: true });
    expect(backend.calls).toHaveLength(1);
    await askWithEnter();
    expect(backend.calls.map((c) => c.args)).toEqual([{ file: wrong }, { file }]);
    expect(within(dialog()).queryByRole('alert')).toBeNull();
    expect(confirmButton().disabled).toBe(false);

    // The plan shown is the one for the path in the field, never an earlier one.
    type(`${file}.bak`);
    expect(within(dialog()).queryByText('~/.bashrc')).toBeNull();
    expect(confirmButton().disabled).toBe(true);
  });

  it('cancel closes after planning and calls nothing more', async () => {
    backend.answer('plan_ca_file', () => caPlan);
    await openDialog([fix], 'Use the company certificate…');
    type(file);
    await askWithEnter();
    await act(async () => {
      fireEvent.click(within(dialog()).getByRole('button', { name: 'Cancel' }));
    });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(backend.names()).toEqual(['plan_ca_file']);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
