import * as fs from 'node:fs';

import type { Page } from '@playwright/test';

import { expect, expectAccessible, expectSecretHidden, test, walkToConfigure } from './fixtures';
import type { Machine } from './machine';
import { TestGatewayProcess, type GatewayAddresses } from './testGateway';

/** Walks from the welcome page through a passing check, install and configure to verification. */
async function openVerify(machine: Machine, page: Page) {
  await walkToConfigure(machine, page);
  await page.getByRole('button', { name: 'Go to verification' }).click();
  await expect(page.getByRole('heading', { name: 'Apply and verify', level: 1 })).toBeVisible();
  await expectAccessible(page, 'verify');
}

function card(page: Page, tool: 'codex' | 'claude-code') {
  return page.locator(`.verify-card:has([data-tool="${tool}"])`);
}

/** What each tool reads itself: Codex's config.toml and Claude Code's settings, both pointing at the gateway. */
function configureTools(machine: Machine, addresses: GatewayAddresses, codexKey: string) {
  machine.file(
    '.codex/config.toml',
    `model = "gpt-5-codex"\nmodel_provider = "cliproxyapi"\n\n[model_providers.cliproxyapi]\nname = "Quillmarsh"\n` +
      `base_url = "${addresses.http}/v1"\nwire_api = "responses"\nrequires_openai_auth = true\n` +
      `experimental_bearer_token = "${codexKey}"\n`,
  );
  machine.file(
    '.claude/settings.json',
    JSON.stringify({ env: { ANTHROPIC_BASE_URL: addresses.http, ANTHROPIC_AUTH_TOKEN: addresses.goodKey } }),
  );
}

async function verifyWithGateway(page: Page, addresses: GatewayAddresses, key: string) {
  const codex = card(page, 'codex');
  await codex.getByText('Also test the gateway connection').click();
  await codex.locator('input[name="base-url"]').fill(`${addresses.http}/v1`);
  await codex.locator('input[name="model"]').fill('gpt-5-codex');
  await codex.locator('input[name="api-key"]').fill(key);
  await codex.getByRole('button', { name: /^Verify/ }).click();
  // The key stays the session's, shown only masked from now on.
  await expect(codex.locator('input[name="api-key"]')).toHaveCount(0);
  await expect(codex.getByTestId('session-key')).toContainText('****');
  await expect(codex.locator('.verify-result')).toBeVisible();
  return codex;
}

test('verify both tools with the live gateway, then finish', async ({ machine, page }) => {
  machine.healthy();
  const gateway = new TestGatewayProcess();
  const addresses = await gateway.start();
  configureTools(machine, addresses, addresses.goodKey);
  try {
    await openVerify(machine, page);
    const finish = page.getByRole('button', { name: 'Finish' });
    await expect(finish).toBeDisabled();

    const codex = await verifyWithGateway(page, addresses, addresses.goodKey);
    await expect(codex.locator('.verify-result')).toHaveAttribute('data-ok', 'true');
    await expect(codex).toContainText('Codex CLI is set up and working.');
    await expect(codex.locator('[data-probe="gateway"]')).toHaveAttribute('data-status', 'pass');
    await expect(codex.locator('[data-probe="cli"]')).toContainText('0.58.0');

    const claude = card(page, 'claude-code');
    await claude.getByRole('button', { name: 'Verify' }).click();
    await expect(claude.locator('.verify-result')).toHaveAttribute('data-ok', 'true');
    // Without the page's values the tool's own settings are still tried.
    await expect(claude.locator('[data-probe="gateway"]')).toHaveAttribute('data-status', 'pass');

    await expect(page.getByText('All tools verified.')).toBeVisible();
    await expectAccessible(page, 'verify-all-ok');
    await finish.click();

    await expect(page.getByRole('heading', { name: 'Setup complete' })).toBeVisible();
    await expect(page.locator('[data-tool="codex"][data-outcome="ok"]')).toContainText('Verified · version 0.58.0');
    await expect(page.locator('[data-launch]')).toHaveCount(3);
    await expect(page.locator('[data-launch="codex-cli"]')).toContainText('codex');
    await expectAccessible(page, 'done-all-ok');
    await page.getByRole('button', { name: 'Start over…' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Discard and start over' }).click();
    await expect(page.getByRole('button', { name: 'Start checks' })).toBeVisible();
    await expectAccessible(page, 'welcome-after-start-over');
    await expectSecretHidden(page, addresses.goodKey);
  } finally {
    gateway.stop();
  }
});

test('a wrong key: the authentication diagnosis, the redacted report download, finishing anyway', async ({ machine, page }) => {
  machine.healthy();
  const gateway = new TestGatewayProcess();
  const addresses = await gateway.start();
  const wrongKey = 'sk-canary-wrong-0123456789abcdef';
  // Codex holds the wrong key itself; the page is given the same one.
  configureTools(machine, addresses, wrongKey);
  try {
    await openVerify(machine, page);
    const codex = await verifyWithGateway(page, addresses, wrongKey);
    await expect(codex.locator('.verify-result')).toHaveAttribute('data-ok', 'false');
    await expect(codex.locator('[data-probe="gateway"]')).toContainText('Authentication failed (key rejected)');
    // The failed result opens the diagnosis by itself.
    const panel = codex.locator('.diagnosis-panel');
    await expect(panel).toContainText('The verification failed, so the diagnosis was opened for you.');
    await expect(panel).toContainText('The gateway rejected the API key');
    await expect(panel).toContainText('Fault A');
    await expectAccessible(page, 'verify-auth-diagnosis');

    const downloadStarted = page.waitForEvent('download');
    await panel.getByRole('button', { name: 'Export report…' }).click();
    const download = await downloadStarted;
    expect(download.suggestedFilename()).toBe('quillmarsh-onboarding-report.md');
    const report = fs.readFileSync(await download.path(), 'utf8');
    expect(report).toMatch(/^# Quillmarsh Vidodivazu diagnostic report\n/);
    expect(report).toContain('### codex\n');
    expect(report).toContain('- gateway http status: 401\n');
    expect(report).toContain('| A | blocking | auth.key_checklist |');
    expect(report).not.toContain('canary');
    // The browser, not the program, chose the folder; the page says so instead of a bare file name.
    await expect(panel.getByTestId('report-saved')).toHaveText(
      'Report downloaded as quillmarsh-onboarding-report.md into your browser’s downloads folder.',
    );

    // Verifying again uses the session's key without asking for it; "Change key" forgets it,
    // and then nothing is sent until another key is typed.
    await codex.getByRole('button', { name: 'Verify again' }).click();
    await expect(codex.locator('[data-probe="page-gateway"]')).toContainText('401');
    await expect(codex).not.toContainText('To test the gateway, fill in the base URL');
    await codex.getByRole('button', { name: 'Change key' }).click();
    await codex.getByRole('button', { name: 'Verify again' }).click();
    await expect(codex).toContainText('To test the gateway, fill in the base URL');

    await page.getByText('Finish anyway, even with failures').click();
    await page.getByRole('button', { name: 'Finish' }).click();
    await expect(page.getByRole('heading', { name: 'Setup not finished' })).toBeVisible();
    const codexRow = page.locator('[data-tool="codex"]');
    await expect(codexRow).toContainText('Verification failed');
    await expect(page.locator('[data-tool="claude-code"]')).toContainText('Not verified');
    await expectAccessible(page, 'done-with-failures');
    // The rejected key's next step is its diagnosis, on the verification page.
    await codexRow.getByRole('button', { name: 'See the diagnosis' }).click();
    await expect(page.getByRole('heading', { name: 'Apply and verify', level: 1 })).toBeVisible();
    await expectSecretHidden(page, 'canary');
  } finally {
    gateway.stop();
  }
});
