import * as fs from 'node:fs';

import type { Page } from '@playwright/test';

// The test registry is shared with the backend's own tests.
import { startRegistry } from '../../tests/support/npm-registry.mjs';
import { expect, expectAccessible, test } from './fixtures';
import type { Machine } from './machine';

const PACKAGES = [
  { name: '@openai/codex', bin: 'codex', version: '0.0.7', output: 'codex-cli 0.0.7' },
  { name: '@anthropic-ai/claude-code', bin: 'claude', version: '0.0.9', output: '0.0.9 (Claude Code)' },
];

interface Registry {
  readonly url: string;
  close(): Promise<void>;
}

/** Ids of running npm processes started for this machine (their environment names its folder). */
function npmProcesses(machine: Machine): number[] {
  const found: number[] = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const environ = fs.readFileSync(`/proc/${entry}/environ`, 'utf8');
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (environ.includes(machine.root) && cmdline.includes('npm')) found.push(Number(entry));
    } catch {
      // The process ended while we looked.
    }
  }
  return found;
}

async function openCodexInstall(machine: Machine, page: Page) {
  await page.goto(await machine.start());
  await page.getByRole('button', { name: 'Start checks' }).click();
  const codexRow = page.locator('[data-check-id="codex"]');
  await expect(codexRow).toHaveAttribute('data-status', 'todo');
  // The whole run has answered, so the install page sees the full snapshot.
  await expect(page.locator('.summary[data-overall="todo"]')).toBeVisible();
  await codexRow.getByRole('button', { name: 'Install Codex CLI' }).click();
  await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
  return page.locator('[data-install-target="codex"]');
}

test.describe('installing a tool with npm', () => {
  let registry: Registry;
  test.afterEach(async () => registry?.close());

  test('the Install button shows the plan, runs npm, streams its output and the re-check passes', async ({ machine, page }) => {
    registry = await startRegistry({ packages: PACKAGES });
    machine.healthy();
    machine.remove(machine.loginBin, 'codex');
    const prefix = machine.realNpm();
    machine.npmRegistry = registry.url;
    const card = await openCodexInstall(machine, page);

    await expect(card.getByText('Command that will run')).toBeVisible();
    await expect(card.locator('.copy-field-value')).toHaveText(
      `${machine.ownBin}/npm install -g @openai/codex --registry ${registry.url}`,
    );
    await expectAccessible(page, 'install-plan');
    await card.getByRole('button', { name: 'Confirm and run' }).click();

    await expect(card).toHaveAttribute('data-phase', 'done', { timeout: 60_000 });
    await expect(card.locator('[data-recheck="pass"]')).toContainText('0.0.7', { timeout: 30_000 });
    await card.getByRole('button', { name: 'Show output' }).click();
    await expect(card.getByRole('log')).toContainText('added 1 package');
    await expectAccessible(page, 'install-done-output');
    expect(fs.existsSync(`${prefix}/bin/codex`)).toBe(true);

    // There is no Codex desktop client for Linux: nothing else is offered, so the page lets the user on.
    await expect(page.locator('[data-install-target="codex-app"]')).toHaveCount(0);
    await expect(page.getByText('All items are handled. You can continue.')).toBeVisible();
    await expectAccessible(page, 'install-all-handled');
    await expect(page.getByRole('button', { name: /Next/ })).toBeEnabled();
  });

  test('a slow install is cancelled and leaves no npm process behind', async ({ machine, page }) => {
    registry = await startRegistry({ packages: PACKAGES, stall: true });
    machine.healthy();
    machine.remove(machine.loginBin, 'codex');
    machine.realNpm();
    machine.npmRegistry = registry.url;
    const card = await openCodexInstall(machine, page);

    await card.getByRole('button', { name: 'Confirm and run' }).click();
    await expect(card).toHaveAttribute('data-phase', 'running');
    // The wizard cannot be left while it runs.
    await expect(page.getByText('An installation or download is in progress.')).toBeVisible();
    await expect(page.getByRole('button', { name: /Back/ }).last()).toBeDisabled();
    await expect.poll(() => npmProcesses(machine).length, { timeout: 20_000 }).toBeGreaterThan(0);
    await expectAccessible(page, 'install-running');

    await card.getByRole('button', { name: 'Cancel' }).click();
    await expect(card).toHaveAttribute('data-phase', 'failed', { timeout: 20_000 });
    await expect(card.getByText('Installation was cancelled.')).toBeVisible();
    await expect(card.getByRole('log')).toContainText('cancelled');
    await expect(card.getByRole('button', { name: 'Retry' })).toBeVisible();
    await expectAccessible(page, 'install-cancelled');
    await expect.poll(() => npmProcesses(machine), { timeout: 10_000 }).toEqual([]);
    await expect(page.getByRole('button', { name: /Back/ }).last()).toBeEnabled();
  });
});
