// The wizard tells the truth about the tools and CC Switch: machines with and without the CLIs and
// CC Switch, walked as a new user would. An import is offered only where something takes the
// link; a tool that is not there is to be installed, not put on PATH; one key serves the whole
// session; and, when asked, the installed tool itself proves it reaches the gateway.
import * as fs from 'node:fs';
import * as path from 'node:path';

import type { Locator, Page } from '@playwright/test';

import { expect, expectAccessible, expectSecretHidden, test } from './fixtures';
import type { Machine } from './machine';
import { TestGatewayProcess, type GatewayAddresses } from './testGateway';

const CANARY = 'sk-canary-truth-0123456789abcdef';

/** Through the check page, whatever it found: a blocked row is acknowledged, as a user would. */
async function passCheckStep(page: Page) {
  await page.getByRole('button', { name: 'Start checks' }).click();
  await expect(page.getByRole('button', { name: 'Re-check everything' })).toBeEnabled();
  const next = page.getByRole('button', { name: /Next/ });
  if (!(await next.isEnabled())) await page.getByText('I understand — continue anyway').click();
  await next.click();
  await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
}

/** Through the install page, skipping whatever it offers. */
async function skipInstallStep(page: Page) {
  const skips = page.getByRole('button', { name: 'Skip', exact: true });
  while ((await skips.count()) > 0) await skips.first().click();
  await page.getByRole('button', { name: /Next/ }).click();
  await expect(page.getByRole('heading', { name: 'Configure the service gateway in CC Switch' })).toBeVisible();
}

async function openConfigure(machine: Machine, page: Page) {
  await page.goto(await machine.start());
  await passCheckStep(page);
  await skipInstallStep(page);
}

async function openVerify(machine: Machine, page: Page) {
  await openConfigure(machine, page);
  await page.getByRole('button', { name: 'Go to verification' }).click();
  await expect(page.getByRole('heading', { name: 'Apply and verify', level: 1 })).toBeVisible();
}

function card(page: Page, tool: 'codex' | 'claude-code'): Locator {
  return page.locator(`.verify-card:has([data-tool="${tool}"])`);
}

/** Codex's config.toml and Claude Code's settings pointing at the gateway, each with the given key. */
function configureTools(machine: Machine, addresses: GatewayAddresses, key: string) {
  machine.file(
    '.codex/config.toml',
    `model = "gpt-5-codex"\nmodel_provider = "cliproxyapi"\n\n[model_providers.cliproxyapi]\nname = "Quillmarsh"\n` +
      `base_url = "${addresses.http}/v1"\nwire_api = "responses"\nrequires_openai_auth = true\n` +
      `experimental_bearer_token = "${key}"\n`,
  );
  machine.file('.claude/settings.json', JSON.stringify({ env: { ANTHROPIC_BASE_URL: addresses.http, ANTHROPIC_AUTH_TOKEN: key } }));
}

/** An opener that, like xdg-open handing unknown links to a browser, claims every link was opened. */
function agreeableOpener(machine: Machine): string {
  const opened = path.join(machine.root, 'xdg-opened');
  machine.program(machine.ownBin, 'xdg-open', `printf '%s' "$1" > '${opened}'`);
  return opened;
}

test.describe('CC Switch not installed', () => {
  test('no one-click import: the steps by hand and CC Switch’s installer instead, and nothing reported as sent', async ({ machine, page }) => {
    machine.nodeAndNpm().clis();
    const opened = agreeableOpener(machine);
    await openConfigure(machine, page);
    await page.getByRole('tab', { name: 'Claude Code' }).click();
    await page.locator('input[name="api-key"]').fill(CANARY);

    const importCard = page.locator('.import-card');
    await expect(importCard.getByTestId('cc-switch-missing')).toContainText('CC Switch is not installed on this computer');
    await expect(importCard.getByRole('button', { name: 'Import into CC Switch' })).toHaveCount(0);
    await expect(page.getByText('Sent to CC Switch.')).toHaveCount(0);
    // The way by hand is there, step by step.
    await expect(page.locator('[data-step="add_provider"]')).toBeVisible();
    await expect(page.locator('[data-step="paste_api_key"]')).toBeVisible();
    await expectAccessible(page, 'configure-without-cc-switch');
    expect(fs.existsSync(opened)).toBe(false);

    await importCard.getByRole('button', { name: 'Install CC Switch' }).click();
    await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
    await expect(page.locator('[data-install-target="cc-switch"]')).toBeVisible();
    await expectAccessible(page, 'install-cc-switch-from-configure');
    await expectSecretHidden(page, CANARY);
  });
});

test.describe('a tool that was never installed', () => {
  test('the check page’s diagnosis says to install it and leads to its install card', async ({ machine, page }) => {
    machine.nodeAndNpm().ccSwitch();
    machine.program(machine.loginBin, 'claude', 'echo "2.0.14 (Claude Code)"');
    await page.goto(await machine.start());
    await page.getByRole('button', { name: 'Start checks' }).click();
    await page.getByRole('button', { name: 'Run diagnosis' }).click();
    const panel = page.locator('.diagnosis-panel');
    await expect(panel).not.toContainText('No known cause');
    const finding = panel.locator('[data-rule-id="INSTALL"]');
    await expect(finding).toContainText('Codex CLI is not installed');
    await expect(panel.locator('[data-fix-kind="repair_path"]')).toHaveCount(0);
    await expectAccessible(page, 'check-diagnosis-missing-tool');

    await finding.getByRole('button', { name: 'Install Codex CLI' }).click();
    await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
    await expect(page.locator('[data-install-target="codex"]')).toBeVisible();
  });

  test('verification offers the install step, never a PATH repair for a folder without the tool', async ({ machine, page }) => {
    machine.nodeAndNpm().ccSwitch();
    machine.program(machine.loginBin, 'claude', 'echo "2.0.14 (Claude Code)"');
    await openVerify(machine, page);
    const codex = card(page, 'codex');
    await codex.getByRole('button', { name: 'Verify' }).click();
    await expect(codex.locator('[data-probe="cli"]')).toHaveAttribute('data-status', 'fail');

    const panel = codex.locator('.diagnosis-panel');
    const finding = panel.locator('[data-rule-id="INSTALL"]');
    await expect(finding).toContainText('Codex CLI is not installed');
    await expect(finding).toContainText('PATH needs no change');
    await expect(panel.locator('[data-rule-id="E"]')).toHaveCount(0);
    await expect(panel.locator('[data-fix-kind="repair_path"]')).toHaveCount(0);
    await expect(panel).not.toContainText('/usr/local/bin');
    await expectAccessible(page, 'verify-missing-tool');

    await finding.getByRole('button', { name: 'Install Codex CLI' }).click();
    await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
    await expect(page.locator('[data-install-target="codex"]')).toBeVisible();
  });
});

test.describe('one key per session', () => {
  test('typed once on the configure page, used by both tools and by verification; “Change key” forgets it', async ({ machine, page }) => {
    machine.healthy();
    const gateway = new TestGatewayProcess();
    const addresses = await gateway.start();
    configureTools(machine, addresses, addresses.goodKey);
    try {
      await openConfigure(machine, page);
      await page.locator('input[name="api-key"]').fill(addresses.goodKey);
      await page.getByRole('tab', { name: 'Claude Code' }).click();
      await expect(page.locator('input[name="api-key"]')).toHaveValue(addresses.goodKey);
      await expect(page.getByRole('button', { name: 'Import into CC Switch' })).toBeEnabled();

      await page.getByRole('button', { name: 'Go to verification' }).click();
      const codex = card(page, 'codex');
      // Nothing to type again: the comparison is on and the key shows only masked.
      await expect(codex.getByLabel(/Also test the gateway connection/)).toBeChecked();
      await expect(codex.locator('input[name="api-key"]')).toHaveCount(0);
      await expect(codex.getByTestId('session-key')).toContainText('sk-****cdef');
      await codex.locator('input[name="base-url"]').fill(`${addresses.http}/v1`);
      await codex.locator('input[name="model"]').fill('gpt-5-codex');
      await codex.getByRole('button', { name: 'Verify' }).click();
      await expect(codex.locator('[data-probe="page-gateway"]')).toHaveAttribute('data-status', 'pass');
      await expect(codex.locator('.verify-result')).toHaveAttribute('data-ok', 'true');
      await expectAccessible(page, 'verify-session-key');
      await expectSecretHidden(page, addresses.goodKey);

      // Verifying again needs no key either.
      await codex.getByRole('button', { name: 'Verify again' }).click();
      await expect(codex).not.toContainText('To test the gateway, fill in');
      await expect(codex.locator('[data-probe="page-gateway"]')).toHaveAttribute('data-status', 'pass');

      await codex.getByRole('button', { name: 'Change key' }).click();
      await expect(codex.locator('input[name="api-key"]')).toHaveValue('');
      await codex.locator('input[name="api-key"]').fill(CANARY);
      await page.getByRole('button', { name: 'Back' }).click();
      // The configure page has the new key too.
      await expect(page.locator('input[name="api-key"]')).toHaveValue(CANARY);
      await expectSecretHidden(page, CANARY);
    } finally {
      gateway.stop();
    }
  });
});

test.describe('verification with the real tool', () => {
  test('the installed tools answer through the gateway; a refused key is caught by the tool itself', async ({ machine, page }) => {
    machine.nodeAndNpm().standInClis().ccSwitch();
    const gateway = new TestGatewayProcess();
    const addresses = await gateway.start();
    configureTools(machine, addresses, addresses.goodKey);
    try {
      await openVerify(machine, page);
      const claude = card(page, 'claude-code');
      await claude.getByLabel('Also send one real request through Claude Code').check();
      await expect(claude).toContainText('Runs “claude -p” in a new terminal’s environment');
      await claude.getByRole('button', { name: 'Verify' }).click();
      const run = claude.locator('[data-probe="real-tool"]');
      await expect(run).toHaveAttribute('data-status', 'pass', { timeout: 30_000 });
      await expect(run).toContainText('Claude Code itself reached the gateway and an answer came back.');
      await expect(run).toContainText('claude -p "Reply with the word pong only."');
      await expect(claude).toContainText('Claude Code is set up and working.');
      await expectAccessible(page, 'verify-real-tool-answered');

      // Codex holds a key the gateway refuses: its own request says so, and the diagnosis reads it.
      configureTools(machine, addresses, CANARY);
      const codex = card(page, 'codex');
      await codex.getByLabel('Also send one real request through Codex CLI').check();
      await codex.getByRole('button', { name: 'Verify' }).click();
      const failed = codex.locator('[data-probe="real-tool"]');
      await expect(failed).toHaveAttribute('data-status', 'fail', { timeout: 30_000 });
      await expect(failed).toContainText('Codex CLI ended without an answer.');
      await expect(failed).toContainText('unexpected status 401');
      await expect(codex.locator('.diagnosis-panel')).toContainText('Fault A');
      await expectAccessible(page, 'verify-real-tool-refused');
      await expectSecretHidden(page, 'canary');
      await expectSecretHidden(page, addresses.goodKey);
    } finally {
      gateway.stop();
    }
  });
});
