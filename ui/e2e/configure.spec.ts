import * as fs from 'node:fs';
import * as path from 'node:path';

import type { Page } from '@playwright/test';

import { expect, expectAccessible, expectSecretHidden, test, walkToConfigure } from './fixtures';
import type { Machine } from './machine';
import { TestGatewayProcess } from './testGateway';

const CANARY = 'sk-canary0123456789abcdef';

/** Walks from the welcome page through a passing check and the install step to the configure page. */
async function openConfigure(machine: Machine, page: Page) {
  await walkToConfigure(machine, page);
  await expectAccessible(page, 'configure');
}

/** Every file under the sandbox home except Codex's config and its backups. */
function filesOutsideCodexConfig(dir: string): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return filesOutsideCodexConfig(full);
    return entry.name.startsWith('config.toml') ? [] : [full];
  });
}

function expectNoCanaryOutside(machine: Machine) {
  for (const file of filesOutsideCodexConfig(machine.home)) {
    expect(fs.readFileSync(file, 'utf8'), file).not.toContain('canary');
  }
}

test('Codex config.toml: generated, written owner-only with a backup, then restored', async ({ machine, page }) => {
  machine.healthy();
  machine.file('.codex/config.toml', 'model = "old"\n');
  await openConfigure(machine, page);
  // The toolkit is for Windows only: on this system there is no card for it.
  await expect(page.locator('.fastui-card')).toHaveCount(0);

  const editor = page.locator('#codex-config-editor');
  await expect(editor).toHaveValue(/model = "gpt-5\.6-sol"/);
  await expect(editor).toHaveValue(/experimental_bearer_token = "<API-KEY>"/);
  const status = page.locator('.codex-file-status');
  await expect(status).toHaveText('Current file: present (0 backups)');

  await page.locator('input[name="api-key"]').fill(CANARY);
  await expect(status).toHaveText('Current file: differs from the template (0 backups)');
  // The editor keeps the placeholder; the key goes in only when the file is copied or written.
  await expect(editor).toHaveValue(/<API-KEY>/);

  await page.getByRole('button', { name: /Apply to Codex on this machine/ }).click();
  const dialog = page.getByRole('dialog');
  await expect(dialog.locator('.config-preview')).toContainText('experimental_bearer_token = "sk-****cdef"');
  await expect(dialog).not.toContainText('canary');
  await expectAccessible(page, 'codex-config-dialog');
  await dialog.getByRole('button', { name: 'Write file' }).click();

  const configFile = path.join(machine.home, '.codex/config.toml');
  await expect(page.locator('.apply-outcome')).toContainText(`Written to ${configFile}. The previous file was backed up to`);
  expect(fs.readFileSync(configFile, 'utf8')).toContain(`experimental_bearer_token = "${CANARY}"`);
  expect(fs.statSync(configFile).mode & 0o777).toBe(0o600);
  const backups = fs.readdirSync(path.dirname(configFile)).filter((name) => name.endsWith('.bak'));
  expect(backups).toHaveLength(1);
  expect(fs.readFileSync(path.join(path.dirname(configFile), backups[0]), 'utf8')).toBe('model = "old"\n');
  await expect(status).toHaveText('Current file: matches the template');
  await expectAccessible(page, 'codex-config-written');

  await page.getByRole('button', { name: 'Restore previous file' }).click();
  await expect(page.getByRole('dialog')).toContainText(backups[0]);
  await page.getByRole('dialog').getByRole('button', { name: 'Restore' }).click();
  await expect(page.locator('.apply-outcome')).toHaveText(`${configFile} was restored from the backup.`);
  expect(fs.readFileSync(configFile, 'utf8')).toBe('model = "old"\n');
  // The written file is now the backup, so the restore can be undone.
  await expect(status).toHaveText('Current file: differs from the template (1 backups)');

  // The key field itself holds the key; nothing shown on the page does.
  await expectSecretHidden(page, 'canary');
  expectNoCanaryOutside(machine);
});

test('CC Switch import: the link goes to CC Switch only after confirming', async ({ machine, page }) => {
  machine.healthy();
  // This desktop's opener would claim success for any link; the import must not rely on it.
  const opened = path.join(machine.root, 'opened-link');
  machine.program(machine.ownBin, 'xdg-open', `printf '%s' "$1" > '${opened}'`);
  await openConfigure(machine, page);
  await page.getByRole('tab', { name: 'Claude Code' }).click();

  const importButton = page.getByRole('button', { name: 'Import into CC Switch' });
  await expect(importButton).toBeDisabled();
  await expect(page.getByTestId('cc-switch-handler')).toHaveText('Import links open in: cc-switch.desktop');
  await page.locator('input[name="api-key"]').fill(CANARY);
  await importButton.click();
  const dialog = page.getByRole('dialog');
  await expect(dialog).toContainText('ccswitch://v1/import?resource=provider&app=claude&name=Quillmarsh');
  await expect(dialog).toContainText('apiKey=sk-****cdef&model=claude-sonnet-5');
  await expect(dialog.locator('[data-link-route]')).toHaveAttribute('data-link-route', 'handler_arguments');
  await expectAccessible(page, 'cc-switch-import-dialog');
  expect(fs.existsSync(machine.ccSwitchLink)).toBe(false);

  await dialog.getByRole('button', { name: 'Open CC Switch' }).click();
  await expect(page.getByText('Sent to CC Switch.')).toBeVisible();
  await expect
    .poll(() => (fs.existsSync(machine.ccSwitchLink) ? fs.readFileSync(machine.ccSwitchLink, 'utf8') : ''))
    .toMatch(
      new RegExp(`^ccswitch://v1/import\\?resource=provider&app=claude&name=Quillmarsh&endpoint=http%3A%2F%2F127\\.0\\.0\\.1%3A\\d+&apiKey=${CANARY}&model=claude-sonnet-5$`),
    );
  // Straight to CC Switch's own entry: the desktop's opener never saw the key.
  expect(fs.existsSync(opened)).toBe(false);

  // The key field itself holds the key; nothing shown on the page does.
  await expectSecretHidden(page, 'canary');
  expectNoCanaryOutside(machine);
});

test('CC Switch import: a handler that cannot be started keeps the dialog open and says so', async ({ machine, page }) => {
  // CC Switch's entry asks for a terminal this desktop does not have.
  machine.nodeAndNpm().clis().ccSwitch({ broken: true });
  await openConfigure(machine, page);
  await page.getByRole('tab', { name: 'Claude Code' }).click();
  await page.locator('input[name="api-key"]').fill(CANARY);
  await page.getByRole('button', { name: 'Import into CC Switch' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Open CC Switch' }).click();
  await expect(page.getByRole('dialog')).toContainText('Unable to find terminal required for application');
  await expect(page.getByRole('dialog')).toContainText('CC Switch could not be opened.');
  await expect(page.getByText('Sent to CC Switch.')).toHaveCount(0);
  await expectAccessible(page, 'cc-switch-import-failed');
  await page.getByRole('dialog').getByRole('button', { name: 'Cancel' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  expect(fs.existsSync(machine.ccSwitchLink)).toBe(false);
  await expectSecretHidden(page, 'canary');
  expectNoCanaryOutside(machine);
});

test('gateway test: a wrong key and a model the gateway does not offer are refused; a listed model chosen from the chips passes', async ({ machine, page }) => {
  machine.healthy();
  const gateway = new TestGatewayProcess();
  const addresses = await gateway.start();
  try {
    await openConfigure(machine, page);
    // The company address points elsewhere here; the user edits it to the gateway's.
    const baseUrlRow = page.locator('[data-field="baseUrl"]');
    await baseUrlRow.getByRole('button', { name: 'Edit' }).click();
    await baseUrlRow.getByRole('textbox').fill(`${addresses.http}/v1`);
    await baseUrlRow.getByRole('button', { name: 'Done' }).click();

    const keyField = page.locator('input[name="api-key"]');
    const wrongKey = 'sk-canary-wrong-0123456789abcdef';
    await keyField.fill(wrongKey);
    await page.getByRole('button', { name: 'Test connectivity' }).click();
    const gatewaySection = page.locator('[data-probe="gateway"]');
    await expect(gatewaySection).toHaveAttribute('data-status', 'fail');
    await expect(gatewaySection).toContainText('Authentication failed (key rejected)');
    await expect(gatewaySection).toContainText('401');
    await expect(page.locator('.connectivity-report')).not.toContainText('canary');
    await expectAccessible(page, 'connectivity-refused');

    await page.getByRole('button', { name: 'Clear' }).click();
    await expect(page.locator('.connectivity-report')).toHaveCount(0);
    await keyField.fill(addresses.goodKey);
    await page.getByRole('button', { name: 'Test connectivity' }).click();
    // The preset's model is not one this gateway offers: the address and key are fine, the setup is not.
    await expect(gatewaySection).toHaveAttribute('data-status', 'fail');
    await expect(gatewaySection).toContainText('Model not offered by the gateway');
    await expect(page.locator('[data-probe="models"]')).toHaveAttribute('data-status', 'pass');

    await page.getByRole('button', { name: 'Fetch model list from the gateway' }).click();
    await page.getByRole('button', { name: 'gpt-5-codex', exact: true }).click();
    await expect(page.getByText('Model filled in: gpt-5-codex')).toBeVisible();
    // With a model the gateway lists, the same test passes.
    await page.getByRole('button', { name: 'Clear' }).click();
    await keyField.fill(addresses.goodKey);
    await page.getByRole('button', { name: 'Test connectivity' }).click();
    await expect(gatewaySection).toHaveAttribute('data-status', 'pass');
    await expect(gatewaySection).toContainText('Reachable, key accepted');
    await expect(page.locator('[data-field="model"] .copy-field-value')).toHaveText('gpt-5-codex');
    await expect(page.locator('[data-step="set_model"]')).toContainText('In the “Model” field, enter: gpt-5-codex');
    await expect(page.locator('#codex-config-editor')).toHaveValue(/^model = "gpt-5-codex"$/m);
    await expect(page.locator('#codex-config-editor')).toHaveValue(new RegExp(`base_url = "${addresses.http}/v1"`));
    await expectAccessible(page, 'connectivity-passed-model-chosen');

    await expectSecretHidden(page, addresses.goodKey);
    expectNoCanaryOutside(machine);
  } finally {
    gateway.stop();
  }
});
