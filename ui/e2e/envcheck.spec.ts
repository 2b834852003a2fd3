import * as fs from 'node:fs';

import type { Page } from '@playwright/test';

import { expect, expectAccessible, test } from './fixtures';
import type { Machine } from './machine';

async function startChecks(machine: Machine, page: Page) {
  await page.goto(await machine.start());
  await page.getByRole('button', { name: 'Start checks' }).click();
  await expect(page.getByRole('heading', { name: 'Environment check' })).toBeVisible();
}

const row = (page: Page, id: string) => page.locator(`[data-check-id="${id}"]`);

test('a machine without Node.js is sent to the install step from its row', async ({ machine, page }) => {
  machine.healthy();
  // No Node.js and no npm anywhere.
  machine.remove(machine.loginBin, 'node');
  machine.remove(machine.loginBin, 'npm');
  await startChecks(machine, page);

  await expect(row(page, 'node')).toHaveAttribute('data-status', 'todo');
  await expect(page.locator('.summary[data-overall="todo"]')).toBeVisible();
  await expectAccessible(page, 'env-check-no-node');
  await row(page, 'node').getByRole('button', { name: 'Install Node.js' }).click();
  await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
});

test('a failed full run offers Retry, which runs the checks again', async ({ machine, page }) => {
  machine.healthy();
  let failures = 1;
  await page.route('**/invoke', async (route) => {
    const body = route.request().postDataJSON() as { name: string };
    if (body.name === 'run_env_checks' && failures > 0) {
      failures -= 1;
      await route.fulfill({ status: 200, contentType: 'application/json',
        body: JSON.stringify({ ok: false, error: { code: 'other', message: 'boom', params: {} } }) });
      return;
    }
    await route.continue();
  });
  await startChecks(machine, page);
  await expect(page.getByText('The environment check did not complete. Please try again.')).toBeVisible();
  await expectAccessible(page, 'env-check-run-failed');
  await page.getByRole('button', { name: 'Retry' }).click();
  await expect(row(page, 'node')).toHaveAttribute('data-status', 'pass');
});

test('switching the language re-renders the results without asking the backend again', async ({ machine, page }) => {
  machine.healthy();
  // The finished run reports itself to telemetry; that call belongs to the run, not to the switch.
  const runReported = page.waitForRequest((request) => {
    if (!request.url().endsWith('/invoke')) return false;
    const call = request.postDataJSON() as { name: string; args?: { event?: { name?: string } } };
    return call.name === 'track_event' && call.args?.event?.name === 'step_result';
  });
  await startChecks(machine, page);
  await expect(row(page, 'node')).toContainText('Node.js 22.11.0 is installed.');
  await expect(page.getByRole('button', { name: /Next/ })).toBeEnabled();
  await runReported;

  // Every call from here up to the first one the re-check makes; the re-run's own telemetry comes after.
  const calls: string[] = [];
  let recording = true;
  page.on('request', (request) => {
    if (!recording || !request.url().endsWith('/invoke')) return;
    const name = (request.postDataJSON() as { name: string }).name;
    calls.push(name);
    if (name === 'run_env_checks') recording = false;
  });
  await page.getByRole('button', { name: 'Language' }).click();
  await expect(row(page, 'node')).toContainText('22.11.0');
  await expect(page.getByRole('heading', { name: '环境检查' })).toBeVisible();
  await expectAccessible(page, 'env-check-zh');
  // A call made by the switch, however late, comes before this one the user asks for.
  const recheck = page.waitForRequest((request) => request.url().endsWith('/invoke'));
  await page.getByRole('button', { name: '全部重新检查' }).click();
  await recheck;
  expect(calls).toEqual(['run_env_checks']);
});

test('a tool installed but not on PATH is repaired with one confirmed click', async ({ machine, page }) => {
  machine.healthy();
  machine.remove(machine.loginBin, 'codex');
  const prefix = `${machine.root}/npm-global`;
  machine.program(machine.ownBin, 'npm', `[ "$1" = prefix ] && echo '${prefix}' || echo 10.9.0`);
  machine.program(`${prefix}/bin`, 'codex', 'echo codex-cli 0.58.0');
  machine.file('.profile', '# my profile\n');
  await startChecks(machine, page);

  await expect(row(page, 'codex')).toHaveAttribute('data-status', 'fail');
  await row(page, 'codex').getByRole('button', { name: 'Fix PATH now' }).click();
  const dialog = page.getByRole('dialog', { name: 'Fix PATH' });
  await expect(dialog).toContainText(`${prefix}/bin`);
  await expect(dialog.getByRole('button', { name: 'Add to PATH' })).toBeEnabled();
  await expectAccessible(page, 'path-repair-dialog');
  await dialog.getByRole('button', { name: 'Add to PATH' }).click();

  await expect(page.getByText('PATH fixed')).toBeVisible();
  await expect(row(page, 'codex')).toHaveAttribute('data-status', 'pass');
  await expectAccessible(page, 'path-repair-outcome');
  const profile = machine.read('.profile');
  expect(profile.startsWith('# my profile\n')).toBe(true);
  expect(profile).toContain(`${prefix}/bin`);
  const backups = fs.readdirSync(machine.home).filter((name) => /^\.profile\.quillmarsh-\d{8}-\d{6}\.bak$/.test(name));
  expect(backups).toHaveLength(1);
  expect(fs.readFileSync(`${machine.home}/${backups[0]}`, 'utf8')).toBe('# my profile\n');
});

test('a conflicting OPENAI_BASE_URL export is cleaned up by commenting its line out', async ({ machine, page }) => {
  machine.healthy();
  machine.file('.zshrc', 'alias ll="ls -l"\nexport OPENAI_BASE_URL=https://old-gateway.example/v1\n');
  await startChecks(machine, page);

  await expect(row(page, 'env_vars')).toHaveAttribute('data-status', 'warn');
  await row(page, 'env_vars').getByRole('button', { name: 'Clean up environment variables' }).click();
  const dialog = page.getByRole('dialog', { name: 'Clean up environment variables' });
  await expect(dialog).toContainText('~/.zshrc:2');
  await expectAccessible(page, 'env-cleanup-dialog');
  await dialog.getByRole('button', { name: 'Remove them' }).click();

  await expect(row(page, 'env_vars')).toHaveAttribute('data-status', 'pass');
  await expectAccessible(page, 'env-cleanup-outcome');
  const zshrc = machine.read('.zshrc');
  expect(zshrc.split('\n')[0]).toBe('alias ll="ls -l"');
  expect(zshrc.split('\n')[1]).toMatch(/^#.*export OPENAI_BASE_URL=https:\/\/old-gateway\.example\/v1/);
});

test('a variable this program only inherited is explained, not offered for clean-up again', async ({ machine, page }) => {
  machine.healthy();
  machine.file('.zshrc', 'export OPENAI_BASE_URL=https://old-gateway.example/v1\n');
  // Started from a shell that had already read the file: the program has its own copy.
  machine.extraEnv.OPENAI_BASE_URL = 'https://old-gateway.example/v1';
  await startChecks(machine, page);

  await expect(row(page, 'env_vars')).toHaveAttribute('data-status', 'warn');
  await row(page, 'env_vars').getByRole('button', { name: 'Clean up environment variables' }).click();
  const dialog = page.getByRole('dialog', { name: 'Clean up environment variables' });
  await expect(dialog).toContainText('~/.zshrc:1');
  await dialog.getByRole('button', { name: 'Remove them' }).click();
  await expect(page.getByText('Environment variables cleaned up')).toBeVisible();

  // The file line is gone; the inherited copy stays until the program is restarted, and the row
  // says so instead of offering a clean-up that could do nothing.
  await expect(row(page, 'env_vars')).toContainText('only inherited them from whatever started it: OPENAI_BASE_URL.');
  await expect(row(page, 'env_vars')).toHaveAttribute('data-status', 'warn');
  await expect(row(page, 'env_vars').getByRole('button', { name: 'Clean up environment variables' })).toHaveCount(0);
  expect(machine.read('.zshrc')).toMatch(/^#.*export OPENAI_BASE_URL=/);
  await expectAccessible(page, 'env-cleanup-inherited-left');
});

test('a diagnosis explains a tool that a new terminal cannot find', async ({ machine, page }) => {
  machine.healthy();
  machine.remove(machine.loginBin, 'codex');
  const prefix = `${machine.root}/npm-global`;
  machine.program(machine.ownBin, 'npm', `[ "$1" = prefix ] && echo '${prefix}' || echo 10.9.0`);
  machine.program(`${prefix}/bin`, 'codex', 'echo codex-cli 0.58.0');
  await startChecks(machine, page);
  await expect(row(page, 'codex')).toHaveAttribute('data-status', 'fail');

  await page.getByRole('button', { name: 'Run diagnosis' }).click();
  const panel = page.getByRole('region', { name: 'Diagnosis' });
  await expect(panel.getByRole('button', { name: 'Fix PATH now' })).toBeVisible();
  await expect(panel).toContainText(`${prefix}/bin`);
  await expect(panel).not.toContainText('No known cause was found.');
  await expectAccessible(page, 'env-check-diagnosis');
});
