import type { Page } from '@playwright/test';

import { expect, test } from './fixtures';
import type { Machine } from './machine';

async function startChecks(machine: Machine, page: Page) {
  await page.goto(await machine.start());
  await page.getByRole('button', { name: 'Start checks' }).click();
  await expect(page.getByRole('heading', { name: 'Environment check' })).toBeVisible();
}

const row = (page: Page, id: string) => page.locator(`[data-check-id="${id}"]`);

test('a machine without Node.js is sent to the install step', async ({ machine, page }) => {
  machine.healthy();
  // No Node.js and no npm anywhere.
  machine.remove(machine.loginBin, 'node');
  machine.remove(machine.loginBin, 'npm');
  await startChecks(machine, page);

  await expect(row(page, 'node')).toHaveAttribute('data-status', 'fail');
  await row(page, 'node').getByRole('button', { name: 'Install Node.js' }).click();
  await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
});

test('blocked checks hold the wizard until the user chooses to continue anyway', async ({ machine, page }) => {
  machine.healthy();
  machine.program(machine.loginBin, 'codex', 'echo "something broke" >&2; exit 2');
  await startChecks(machine, page);
  await expect(row(page, 'codex')).toHaveAttribute('data-status', 'fail');

  const next = page.getByRole('button', { name: /Next/ });
  await expect(next).toBeDisabled();
  await page.getByRole('checkbox', { name: /continue anyway/ }).check();
  await expect(next).toBeEnabled();
  await next.click();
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
  await page.getByRole('button', { name: 'Retry' }).click();
  await expect(row(page, 'node')).toHaveAttribute('data-status', 'pass');
});

test('switching the language re-renders the results without asking the backend again', async ({ machine, page }) => {
  machine.healthy();
  await startChecks(machine, page);
  await expect(row(page, 'node')).toContainText('Node.js 22.11.0 is installed.');
  await expect(page.getByRole('button', { name: /Next/ })).toBeEnabled();

  const calls: string[] = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/invoke')) calls.push((request.postDataJSON() as { name: string }).name);
  });
  await page.getByRole('button', { name: 'Language' }).click();
  await expect(row(page, 'node')).toContainText('22.11.0');
  await expect(page.getByRole('heading', { name: '环境检查' })).toBeVisible();
  expect(calls).toEqual([]);
});
