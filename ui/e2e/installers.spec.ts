import { execFileSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as os from 'node:os';
import * as path from 'node:path';
import { randomBytes } from 'node:crypto';

import type { Page } from '@playwright/test';

import { expect, test } from './fixtures';
import type { Machine } from './machine';
import { startNodeMirror, type NodeMirror } from './nodeMirror';

const VERSION = 'v22.12.0';
const ARCHIVE = `node-${VERSION}-linux-x64.tar.xz`;
// A real archive in the release's layout with a stand-in node that answers with its version;
// large enough (random, so xz cannot shrink it), and sent slowly enough, that the progress bar
// is seen moving.
const PAYLOAD = nodeArchive();

function nodeArchive(): Buffer {
  const stage = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-node-archive-'));
  const top = path.join(stage, `node-${VERSION}-linux-x64`);
  const write = (relative: string, text: string | Buffer, mode = 0o644) => {
    fs.mkdirSync(path.dirname(path.join(top, relative)), { recursive: true });
    fs.writeFileSync(path.join(top, relative), text, { mode });
  };
  write('bin/node', `#!/bin/sh\necho ${VERSION}\n`, 0o755);
  write('lib/node_modules/npm/bin/npm-cli.js', '#!/bin/sh\necho 10.9.2\n', 0o755);
  write('lib/node_modules/npm/bin/npx-cli.js', '#!/bin/sh\necho 10.9.2\n', 0o755);
  fs.symlinkSync('../lib/node_modules/npm/bin/npm-cli.js', path.join(top, 'bin/npm'));
  fs.symlinkSync('../lib/node_modules/npm/bin/npx-cli.js', path.join(top, 'bin/npx'));
  write('share/padding.bin', randomBytes(6 * 1024 * 1024));
  const file = path.join(stage, ARCHIVE);
  execFileSync('tar', ['-cJf', file, '-C', stage, `node-${VERSION}-linux-x64`]);
  const bytes = fs.readFileSync(file);
  fs.rmSync(stage, { recursive: true, force: true });
  return bytes;
}

/** The mirror of the Linux archive; `corrupt` makes the archive's bytes differ from the sum. */
const startMirror = (corrupt: boolean): Promise<NodeMirror> =>
  startNodeMirror({ version: VERSION, fileName: ARCHIVE, bytes: PAYLOAD, platformFile: 'linux-x64', corrupt, slow: true });

function downloadsOf(machine: Machine): string {
  return path.join(machine.home, machine.appFolder('cache'), 'downloads');
}

const filesIn = (dir: string) => (fs.existsSync(dir) ? fs.readdirSync(dir) : []);

/** A sandbox machine without Node.js: its card on the install page. */
async function openNodeCard(machine: Machine, mirror: NodeMirror, page: Page) {
  machine.healthy();
  machine.remove(machine.loginBin, 'node');
  machine.remove(machine.loginBin, 'npm');
  machine.nodeDist = mirror.url;
  machine.extraEnv.QUILLMARSH_EXTRA_CA_CERTS = mirror.caFile;
  await page.goto(await machine.start());
  await page.getByRole('button', { name: 'Start checks' }).click();
  await expect(page.locator('[data-check-id="node"]')).toHaveAttribute('data-status', 'todo');
  await expect(page.locator('.summary[data-overall="todo"]')).toBeVisible();
  await page.locator('[data-check-id="node"]').getByRole('button', { name: 'Install Node.js' }).click();
  await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
  return page.locator('[data-install-target="node"]');
}

test.describe('the Node.js installer card on Linux', () => {
  let mirror: NodeMirror | undefined;
  test.afterEach(async () => mirror?.close());

  test('downloads the archive from the mirror with progress, verifies it and offers the file', async ({ machine, page }) => {
    mirror = await startMirror(false);
    const card = await openNodeCard(machine, mirror, page);

    // Linux has no Node.js installer: said plainly, with the download page beside it.
    await expect(card.getByTestId('no-installer')).toContainText('There is no Node.js installer for Linux.');
    await expect(card.getByRole('link', { name: 'Open download page' }).first()).toBeVisible();
    await card.getByRole('button', { name: 'Download the Linux archive' }).click();

    await expect(card.getByTestId('release-card')).toContainText(ARCHIVE);
    await expect(card.getByTestId('release-card')).toContainText('Published — the download will be verified');
    await card.getByRole('button', { name: 'Download installer' }).click();

    const progress = card.getByTestId('download-progress');
    await expect(progress).toBeVisible();
    await expect(progress.getByRole('progressbar')).toBeVisible();
    await expect(progress).toContainText(`Downloading ${ARCHIVE}`);
    await expect.poll(async () => Number(await progress.getAttribute('data-downloaded'))).toBeGreaterThan(0);
    await expect(progress).toContainText('/ 6 MB');

    await expect(card).toHaveAttribute('data-phase', 'downloaded', { timeout: 30_000 });
    await expect(card.getByText('Verified (SHA-256 matches)')).toBeVisible();
    await expect(card.getByRole('button', { name: 'Open the file' })).toBeVisible();
    await expect(card.getByRole('button', { name: 'Show in folder' })).toBeVisible();
    expect(filesIn(downloadsOf(machine))).toEqual([ARCHIVE]);
    expect(fs.statSync(path.join(downloadsOf(machine), ARCHIVE)).size).toBe(PAYLOAD.length);

    // The sandbox has no desktop to open files with: that is an error beside the button, not a silent success.
    await card.getByRole('button', { name: 'Open the file' }).click();
    await expect(card.locator('.install-call').first()).toContainText('xdg-open');
  });

  test('installs the verified archive into the home folder after showing the plan, and the re-check passes', async ({ machine, page }) => {
    mirror = await startMirror(false);
    const card = await openNodeCard(machine, mirror, page);
    await card.getByRole('button', { name: 'Download the Linux archive' }).click();
    await card.getByRole('button', { name: 'Download installer' }).click();
    await expect(card).toHaveAttribute('data-phase', 'downloaded', { timeout: 30_000 });

    // The plan comes first; nothing in the home folder has changed yet.
    await card.getByRole('button', { name: 'Install into my home folder' }).click();
    const dialog = page.getByRole('dialog');
    const plan = dialog.getByTestId('node-archive-plan');
    await expect(plan).toContainText(`Unpack the verified archive into ${machine.home}/.local/lib/nodejs/node-${VERSION}.`);
    await expect(plan).toContainText(`Link node, npm, npx into ${machine.home}/.local/bin.`);
    await expect(plan).toContainText(`Set npm’s global folder to ${machine.home}/.local in ${machine.home}/.npmrc`);
    await expect(plan).toContainText(`Add ${machine.home}/.local/bin to PATH in ~/.profile`);
    await expect(plan).toContainText('To undo:');
    expect(fs.existsSync(path.join(machine.home, '.local/lib'))).toBe(false);
    expect(fs.existsSync(path.join(machine.home, '.local/bin'))).toBe(false);

    await dialog.getByRole('button', { name: 'Install into my home folder' }).click();
    // A new terminal finds the new node: the re-check runs it through the login shell, and the
    // card ends ready (the install's own note may already have given way to that state).
    await expect(card).toContainText(`Node.js is ready: Node.js ${VERSION.slice(1)} is installed.`, { timeout: 30_000 });
    expect(fs.readlinkSync(path.join(machine.home, '.local/bin/node'))).toBe(
      path.join(machine.home, `.local/lib/nodejs/node-${VERSION}/bin/node`),
    );
    expect(machine.read('.npmrc')).toBe(`prefix=${machine.home}/.local\n`);
    expect(machine.read('.profile')).toContain(`${machine.home}/.local/bin`);
  });

  test('a corrupted download fails its digest and leaves no file behind', async ({ machine, page }) => {
    mirror = await startMirror(true);
    const card = await openNodeCard(machine, mirror, page);
    await card.getByRole('button', { name: 'Download the Linux archive' }).click();
    await card.getByRole('button', { name: 'Download installer' }).click();

    await expect(card).toHaveAttribute('data-phase', 'failed', { timeout: 30_000 });
    await expect(card.getByText('The download failed')).toBeVisible();
    await expect(card.getByRole('button', { name: 'Open the file' })).toHaveCount(0);
    expect(filesIn(downloadsOf(machine))).toEqual([]);
  });
});
