// The Windows program walked end to end under Wine, in Chinese, as an office user on a new
// machine would: nothing installed, Node.js from the company's mirror (its .msi verified by
// SHA-256), Codex CLI through npm, Codex's config.toml written into the profile, verified against
// a local gateway, and a done page that says what happened. What Wine lacks has stand-ins
// (wineGaps.ts); everything else is the real exe, its real child processes and the registry.
import { execFileSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { randomBytes } from 'node:crypto';

import type { Page } from '@playwright/test';

import { expect, expectAccessible, expectConfigurePage, expectSecretHidden, nextButton, runChecks, test } from '../fixtures';
import { Machine, winePrefix } from '../machine';
import { startNodeMirror, type NodeMirror } from '../nodeMirror';
import { TestGatewayProcess, type GatewayAddresses } from '../testGateway';
import { CODEX_VERSION, NODE_VERSION, onZDrive, registryValue, standInForWindowsGaps } from './wineGaps';

const MSI = `node-${NODE_VERSION}-x64.msi`;

const row = (page: Page, id: string) => page.locator(`[data-check-id="${id}"]`);
const card = (page: Page, target: string) => page.locator(`[data-install-target="${target}"]`);

/** Reads a TOML file with a real parser (Python's tomllib), so the test sees what Codex will read. */
function parseToml(file: string): Record<string, unknown> {
  const json = execFileSync('python3', ['-c', 'import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], "rb"))))', file]);
  return JSON.parse(json.toString()) as Record<string, unknown>;
}

test.describe('the Windows program under Wine, in Chinese', () => {
  let machine: Machine;
  let gateway: TestGatewayProcess;
  let addresses: GatewayAddresses;
  let mirror: NodeMirror;
  const msi = randomBytes(256 * 1024);

  test.beforeEach(async () => {
    machine = new Machine('windows', 'zh-CN');
    gateway = new TestGatewayProcess();
    addresses = await gateway.start();
    mirror = await startNodeMirror({ version: NODE_VERSION, fileName: MSI, bytes: msi, platformFile: 'win-x64-msi' });
    machine.nodeDist = mirror.url;
    // The program downloads over https only; the mirror's own authority is the company's.
    machine.extraEnv.QUILLMARSH_EXTRA_CA_CERTS = onZDrive(mirror.caFile);
    machine.presetOverride.gateway = {
      baseUrl: `${addresses.http}/v1`,
      protocol: 'responses',
      presetProviderName: 'Quillmarsh',
      defaultModel: 'gpt-5-codex',
      claudeCode: { baseUrl: addresses.http, defaultModel: 'claude-sonnet-4-5' },
    };
  });
  test.afterEach(async () => {
    gateway.stop();
    await mirror.close();
    await machine.stop();
  });

  test('from nothing installed to a verified Codex CLI', async ({ page }) => {
    const t = machine.t;
    const wine = winePrefix();
    const standIns = standInForWindowsGaps(machine, wine);

    await test.step('the check finds neither Node.js nor npm, and the missing tools are to-dos', async () => {
      await runChecks(machine, page);
      await expect(page.locator('html')).toHaveAttribute('lang', 'zh-CN');
      await expect(row(page, 'os')).toHaveAttribute('data-status', 'pass');
      for (const [id, message] of [
        ['node', t('checks:node.missing')],
        ['npm', t('checks:npm.missing')],
        ['codex', t('checks:tool.missing', { tool: 'Codex CLI' })],
        ['claude_code', t('checks:tool.missing', { tool: 'Claude Code' })],
      ]) {
        await expect(row(page, id)).toHaveAttribute('data-status', 'todo');
        await expect(row(page, id).locator('.badge')).toHaveText(t('status.todo'));
        await expect(row(page, id)).toContainText(message);
      }
      await expect(page.locator('.summary')).toHaveAttribute('data-overall', 'todo');
      await expectAccessible(page, 'windows-env-check');
      await nextButton(machine, page).click();
      await expect(page.getByRole('heading', { name: t('install:screen.title') })).toBeVisible();
    });

    await test.step('Node.js: the .msi from the mirror, verified, its plan with the digest, then installed', async () => {
      const node = card(page, 'node');
      await expect(card(page, 'codex').getByTestId('needs-node')).toContainText(t('install:npm.needsNode', { tool: 'Codex CLI' }));
      await node.getByRole('button', { name: t('install:actions.prepareOneClick') }).click();
      await expect(node.getByTestId('release-card')).toContainText(MSI);
      await expect(node.getByTestId('release-card')).toContainText(t('install:release.hashAvailable'));
      await node.getByRole('button', { name: t('install:actions.download') }).click();
      await expect(node).toHaveAttribute('data-phase', 'downloaded');
      await expect(node.getByText(t('install:download.verified'))).toBeVisible();
      expect(mirror.requests).toContain(`/dist/${NODE_VERSION}/SHASUMS256.txt`);

      const downloaded = machine.shown(`AppData/Local/com.quillmarsh.vidodivazu/downloads/${MSI}`);
      const plan = node.locator('.install-plan[data-plan-code="node.msi"]');
      await expect(plan.locator('.copy-field').first()).toContainText(`msiexec /i ${downloaded} /passive /norestart`);
      await expect(plan.locator('.copy-field', { hasText: t('install:common.installerSha256') })).toContainText(mirror.sha256);
      await expect(plan).toContainText(t('install:adminNote'));
      await expectAccessible(page, 'windows-node-plan');

      await node.getByRole('button', { name: t('install:actions.installNowAdmin') }).click();
      // The re-check after the job looks where a new terminal looks: the registry's Path.
      await expect(node).toContainText(t('install:node.recheckPassed', { message: t('checks:node.ok', { version: NODE_VERSION.slice(1) }) }));
      expect(standIns.msiexecArguments()).toEqual(['/i', downloaded, '/passive', '/norestart']);
      expect(registryValue(wine, 'HKCU\\Environment', 'Path')).toBe('%APPDATA%\\npm');
    });

    await test.step('Codex CLI through npm into npm’s global folder', async () => {
      const codex = card(page, 'codex');
      await expect(codex.getByTestId('needs-node')).toHaveCount(0);
      // npm is the one the package left in Program Files, found as a new terminal finds it.
      await expect(codex).toContainText('"C:\\Program Files\\nodejs\\npm.cmd" install -g @openai/codex --registry http://127.0.0.1:');
      await codex.getByRole('button', { name: t('install:actions.run') }).click();
      await expect(codex).toHaveAttribute('data-phase', 'done');
      await expect(codex).toContainText(CODEX_VERSION);
      expect(fs.existsSync(path.join(machine.home, 'AppData/Roaming/npm/codex.cmd'))).toBe(true);
    });

    await test.step('the rest is skipped, and Next leads on', async () => {
      // Next waits until every card is done or skipped.
      await expect(nextButton(machine, page)).toBeDisabled();
      for (const target of ['claude-code', 'cc-switch', 'codex-app']) {
        await card(page, target).getByRole('button', { name: t('install:actions.skip') }).click();
      }
      await expectAccessible(page, 'windows-install-done');
    });

    await test.step('configure: Codex’s config.toml written into the profile', async () => {
      await nextButton(machine, page).click();
      await expectConfigurePage(machine, page);
      await page.locator('input[name="api-key"]').first().fill(addresses.goodKey);
      await page.getByRole('button', { name: t('guide:config.apply.button') }).click();
      await page.getByRole('dialog').getByRole('button', { name: t('guide:config.apply.confirmAction') }).click();
      await expect(page.locator('.apply-outcome')).toContainText(t('guide:config.apply.applied', { path: machine.shown('.codex/config.toml') }));

      const config = parseToml(path.join(machine.home, '.codex/config.toml'));
      const providerId = config.model_provider as string;
      const provider = (config.model_providers as Record<string, Record<string, unknown>>)[providerId];
      expect(config.model).toBe('gpt-5-codex');
      expect(provider).toMatchObject({ base_url: `${addresses.http}/v1`, wire_api: 'responses', experimental_bearer_token: addresses.goodKey });
      await expectAccessible(page, 'windows-configure-written');
    });

    await test.step('verify: the Codex a new terminal finds answers through the gateway', async () => {
      await page.getByRole('button', { name: t('guide:footer.next') }).click();
      await expect(page.getByRole('heading', { name: t('verify:title'), level: 1 })).toBeVisible();
      const codex = page.locator('.verify-card:has([data-tool="codex"])');
      await codex.getByRole('button', { name: t('verify:actions.verify'), exact: true }).click();
      await expect(codex.locator('.verify-result')).toHaveAttribute('data-ok', 'true', { timeout: 60_000 });
      await expect(codex).toContainText(t('verify:results.overallOk', { tool: 'Codex CLI' }));
      await expect(codex.locator('[data-probe="gateway"]')).toHaveAttribute('data-status', 'pass');
      await expect(codex.locator('[data-probe="cli"]')).toContainText(CODEX_VERSION);
      // Found where a new terminal finds it: npm's global folder, through the registry's user Path.
      await expect(codex.locator('[data-probe="cli"]')).toContainText(machine.shown('AppData/Roaming/npm/codex.cmd'));
      // The cmd.exe that ran codex.cmd for the check (when the scan caught it running) is the
      // program's own, not a window the user left open.
      await expect(codex.getByTestId('terminals')).toContainText(t('verify:terminals.none'));
      await expectAccessible(page, 'windows-verify-codex');
    });

    await test.step('done: what happened, per tool, in Chinese', async () => {
      await page.getByText(t('verify:actions.finishAnyway')).click();
      await page.locator('.wizard-footer').getByRole('button', { name: t('actions.finish') }).click();
      await expect(page.getByRole('heading', { name: t('done.titleIncomplete') })).toBeVisible();
      await expect(page.getByText(t('done.introIncomplete', { done: '1', total: '2' }))).toBeVisible();
      const codex = page.locator('[data-tool="codex"][data-outcome="ok"]');
      await expect(codex).toContainText(t('help:done.verified', { version: CODEX_VERSION }));
      await expect(codex).toContainText(t('done.facts.gatewayOk'));
      await expect(page.locator('[data-tool="claude-code"]')).toContainText(t('help:done.notVerified'));
      await expect(page.locator('[data-launch="codex-cli"]')).toContainText('codex');
      await expectAccessible(page, 'windows-done');
      await expectSecretHidden(page, addresses.goodKey);
    });
  });
});
