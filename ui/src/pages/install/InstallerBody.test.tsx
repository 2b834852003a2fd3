// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { initTransport } from '../../lib/transport';
import type { DownloadResult, InstallerRelease, Platform } from '../../lib/types';
import { createInstallController } from './controller';
import { fakeDeps } from './deps.fixture';
import { InstallerBody } from './InstallerBody';
import type { InstallerTarget } from './installer';
import { newItem, reduceItem, type Item } from './model';
import { PlanPanel } from './panels';

let calls: { name: string; args: unknown }[] = [];

beforeEach(() => {
  i18n.setLanguage('en');
  calls = [];
  initTransport({
    async invoke(name, args) {
      calls.push({ name, args });
      if (name === 'open_downloaded_file') throw { code: 'other', message: 'cannot open: xdg-open exited with 3', params: {} };
      return null as never;
    },
    listen: async () => () => {},
  });
});
afterEach(() => {
  cleanup();
  i18n.setLanguage('zh-CN');
});

const controller = () => createInstallController(fakeDeps());

const release = (sha256: string | null): InstallerRelease => ({
  target: 'node',
  version: 'v22.12.0',
  assetName: 'node-v22.12.0.pkg',
  downloadUrl: 'https://mirror.test/node-v22.12.0.pkg',
  sha256,
  source: 'official',
  requiresAdmin: true,
});

const download = (verified: boolean | null): DownloadResult => ({ path: '/c/downloads/node-v22.12.0.pkg', bytes: 3, sha256: 'ab'.repeat(32), verified });

const npmPlan = {
  target: 'codex', program: 'npm', args: ['install', '-g', '@openai/codex', '--registry', 'https://registry.npmjs.org/'], env: {},
  displayCommand: 'npm install -g @openai/codex --registry https://registry.npmjs.org/', registry: null, requiresAdmin: false,
  explanationCode: 'npm_global', downloadUrl: null, installerPath: null,
} as const;

function show(item: Item, target: InstallerTarget, platform: Platform, title = 'Node.js', withController = controller()) {
  return render(<InstallerBody item={item} target={target} controller={withController} title={title} platform={platform} feedback={null} />);
}

describe('installer card body', () => {
  it('a release without a digest is warned about and downloaded only after a second confirmation', async () => {
    const item = reduceItem(newItem('node', false), { type: 'release_ok', release: release(null) });
    show(item, 'node', 'macos');
    expect(screen.getAllByText('The publisher provides no hash for this file, so the download cannot be verified.').length).toBe(2);
    fireEvent.click(screen.getByRole('button', { name: 'Download installer' }));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(screen.getByText('Download without verification?')).toBeTruthy();
  });

  it('a file that failed verification offers no way to open or run it', () => {
    let item = reduceItem(newItem('node', false), { type: 'release_ok', release: release('ab'.repeat(32)) });
    item = reduceItem(item, { type: 'download_start', jobId: 'd', at: 0 });
    item = reduceItem(item, { type: 'download_ok', download: download(false), planRun: true });
    show(item, 'node', 'windows');
    expect(screen.getByText('Verification failed — do not run this file')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Open/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Install now/ })).toBeNull();
    expect(screen.getByRole('button', { name: 'Download again' })).toBeTruthy();
  });

  it('the plan to run a downloaded installer names the file by its digest; a command plan has no digest to show', () => {
    const digest = 'cd'.repeat(32);
    const msi = 'C:\\Users\\ana\\AppData\\Local\\com.quillmarsh.vidodivazu\\downloads\\node-v22.12.0-x64.msi';
    let item = reduceItem(newItem('node', false), { type: 'release_ok', release: release(digest) });
    item = reduceItem(item, { type: 'download_start', jobId: 'd', at: 0 });
    item = reduceItem(item, { type: 'download_ok', download: { ...download(true), path: msi, sha256: digest }, planRun: true });
    item = reduceItem(item, {
      type: 'run_plan_ok',
      plan: {
        target: 'node', program: 'msiexec', args: ['/i', msi, '/passive', '/norestart'], env: {},
        displayCommand: `msiexec /i ${msi} /passive /norestart`, registry: null, requiresAdmin: true,
        explanationCode: 'node.msi', downloadUrl: null, installerPath: msi, installerSha256: digest,
      },
    });
    const { unmount } = show(item, 'node', 'windows');
    const field = screen.getByText('SHA-256 of the file that will run').closest('.copy-field')!;
    expect(field.querySelector('.copy-field-value')!.textContent).toBe(digest);
    expect(screen.getByRole('button', { name: 'Install now (needs administrator rights)' })).toBeTruthy();
    unmount();

    render(<PlanPanel plan={{ ...npmPlan, installerSha256: null }} title="Codex CLI" platform="windows" />);
    expect(screen.queryByText('SHA-256 of the file that will run')).toBeNull();
  });

  it('on Linux a verified file is offered to open and show; a failed opening is shown beside the button', async () => {
    let item = reduceItem(newItem('node', false), { type: 'release_ok', release: release('ab'.repeat(32)) });
    item = reduceItem(item, { type: 'download_start', jobId: 'd', at: 0 });
    item = reduceItem(item, { type: 'download_ok', download: download(true), planRun: false });
    show(item, 'node', 'linux');
    expect(screen.getByText('Verified (SHA-256 matches)')).toBeTruthy();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Open the file' }));
    });
    expect(calls).toEqual([{ name: 'open_downloaded_file', args: { path: download(true).path, sha256: download(true).sha256 } }]);
    expect(screen.getByText(/xdg-open exited with 3/)).toBeTruthy();
  });

  it('the Codex client on Linux says plainly there is no installer and links the download page', () => {
    show(newItem('codex-app', false), 'codex-app', 'linux', 'Codex desktop client');
    expect(screen.getByTestId('no-installer').textContent).toContain('There is no Codex desktop client installer for Linux.');
    expect(screen.getByRole('link', { name: /Open download page/ }).getAttribute('href')).toBe('https://openai.com/chatgpt/download/');
  });

  it('a running download can be cancelled; afterwards the card offers the download again, with a note and no error', () => {
    const cancelDownload = vi.fn(async () => {});
    const withSpy = { ...controller(), cancelDownload };
    let item = reduceItem(newItem('node', false), { type: 'release_ok', release: release('ab'.repeat(32)) });
    item = reduceItem(item, { type: 'download_start', jobId: 'd', at: 0 });
    const view = show(item, 'node', 'linux', 'Node.js', withSpy);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel download' }));
    expect(cancelDownload).toHaveBeenCalledWith('node');

    item = reduceItem(item, { type: 'download_cancel_requested', jobId: 'd' });
    view.rerender(<InstallerBody item={item} target="node" controller={withSpy} title="Node.js" platform="linux" feedback={null} />);
    expect(screen.getByRole('button', { name: /Cancelling/ })).toHaveProperty('disabled', true);

    item = reduceItem(item, { type: 'download_cancelled', jobId: 'd' });
    view.rerender(<InstallerBody item={item} target="node" controller={withSpy} title="Node.js" platform="linux" feedback={null} />);
    expect(screen.getByTestId('download-cancelled').textContent).toBe('Download cancelled.');
    expect(screen.getByRole('button', { name: 'Download installer' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  describe('Node.js into the home folder on Linux', () => {
    const plan = {
      archive: '/c/downloads/node-v22.12.0-linux-x64.tar.xz',
      sha256: 'ab'.repeat(32),
      version: 'v22.12.0',
      installDir: '/home/ana/.local/lib/nodejs/node-v22.12.0',
      alreadyUnpacked: false,
      binDir: '/home/ana/.local/bin',
      links: ['node', 'npm', 'npx'],
      replaces: [],
      previous: 'node-v20.18.1',
      npmrc: '/home/ana/.npmrc',
      npmPrefix: '/home/ana/.local',
      setsNpmPrefix: true,
    };
    const pathPlan = (alreadyPresent: boolean) => ({
      dir: plan.binDir, platform: 'linux', location: '~/.bashrc', createsBackup: true, alreadyPresent,
      displayCommand: "echo 'export PATH=\"/home/ana/.local/bin:$PATH\"' >> ~/.bashrc",
    });
    const outcome = { version: 'v22.12.0', installDir: plan.installDir, binDir: plan.binDir, links: plan.links, backups: [], npmPrefix: plan.npmPrefix };

    function backend(alreadyPresent: boolean, applyFails = false) {
      initTransport({
        async invoke(name, args) {
          calls.push({ name, args });
          if (name === 'plan_node_archive_install') return { plan, path: pathPlan(alreadyPresent) } as never;
          if (name === 'apply_node_archive_install') {
            if (applyFails) throw { code: 'io', message: 'cannot write ~/.bashrc', params: {} };
            return { installed: outcome, path: { changed: !alreadyPresent, location: '~/.bashrc', backupPath: null } } as never;
          }
          return null as never;
        },
        listen: async () => () => {},
      });
    }
    async function installVia(recheck: () => Promise<void>) {
      let item = reduceItem(newItem('node', false), { type: 'release_ok', release: release('ab'.repeat(32)) });
      item = reduceItem(item, { type: 'download_start', jobId: 'd', at: 0 });
      item = reduceItem(item, { type: 'download_ok', download: download(true), planRun: false });
      show(item, 'node', 'linux', 'Node.js', { ...controller(), recheck });
      await act(async () => {
        fireEvent.click(screen.getByRole('button', { name: 'Install into my home folder' }));
      });
      const shown = screen.getByTestId('node-archive-plan').textContent ?? '';
      await act(async () => {
        fireEvent.click(screen.getAllByRole('button', { name: 'Install into my home folder' }).at(-1)!);
      });
      return shown;
    }

    it.each([false, true])('shows the Node.js and PATH plans together, then applies both as confirmed (already on PATH: %s)', async (present) => {
      backend(present);
      const recheck = vi.fn(async () => {});
      const shown = await installVia(recheck);
      expect(shown).toContain('Unpack the verified archive into /home/ana/.local/lib/nodejs/node-v22.12.0.');
      expect(shown).toContain('The links lead to node-v20.18.1 now; that folder is kept');
      expect(shown).toContain(present ? 'is already on a new terminal’s PATH' : 'Add /home/ana/.local/bin to PATH in ~/.bashrc');
      expect(shown).toContain('To undo:');
      expect(calls.map((c) => c.name)).toEqual(['plan_node_archive_install', 'apply_node_archive_install']);
      expect(calls[0]!.args).toEqual({ path: download(true).path, sha256: download(true).sha256 });
      expect(calls[1]!.args).toEqual({ plan, path: pathPlan(present) });
      expect(screen.getByTestId('node-archive-done').textContent).toContain('Node.js v22.12.0 is installed');
      expect(recheck).toHaveBeenCalledWith('node');
    });

    it('a failed install shows its error and offers to try again, without claiming success', async () => {
      backend(false, true);
      const recheck = vi.fn(async () => {});
      await installVia(recheck);
      expect(screen.queryByTestId('node-archive-done')).toBeNull();
      expect(screen.getByRole('alert').getAttribute('data-error-code')).toBe('io');
      expect(recheck).not.toHaveBeenCalled();
      expect(screen.getByRole('button', { name: 'Install into my home folder' })).toBeTruthy();
    });
  });
});
