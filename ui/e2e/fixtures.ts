import { expect, test as base, type Page } from '@playwright/test';

import { Machine } from './machine';

export const test = base.extend<{ machine: Machine }>({
  machine: async ({}, use) => {
    const machine = new Machine();
    await use(machine);
    await machine.stop();
  },
});
export { expect };
export { AXE_EXCEPTIONS, expectAccessible } from './accessibility';

/**
 * From the install page to the next step on a healthy Linux sandbox: nothing is left to install
 * (there is no Codex desktop client for Linux, so it is not offered).
 */
export async function passInstallStep(page: Page) {
  await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
  await expect(page.locator('[data-install-target="codex-app"]')).toHaveCount(0);
  await page.getByRole('button', { name: /Next/ }).click();
}

/** From the welcome page through a passing check and the install step to the configure page. */
export async function walkToConfigure(machine: Machine, page: Page) {
  await page.goto(await machine.start());
  await page.getByRole('button', { name: 'Start checks' }).click();
  const next = page.getByRole('button', { name: /Next/ });
  await expect(next).toBeEnabled();
  await next.click();
  await passInstallStep(page);
  await expect(
    page.locator('.app-main').getByRole('heading', { name: 'Configure the service gateway in CC Switch' }),
  ).toBeVisible();
}

/** From the welcome page, with Codex missing, to its card on the install page. */
export async function openCodexInstall(machine: Machine, page: Page) {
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

/**
 * The secret is nowhere to be read on the page: not in its text, and not in the value of any
 * field that is not a password field. `innerText` leaves field values out, so a key that landed
 * in a visible text field or text area would pass a text-only check.
 */
export async function expectSecretHidden(page: Page, secret: string) {
  expect(await page.locator('body').innerText()).not.toContain(secret);
  const fields = await page.locator('input, textarea').evaluateAll((elements) =>
    elements
      .filter((e) => !(e instanceof HTMLInputElement && e.type === 'password'))
      .map((e) => ({ field: e.getAttribute('name') || e.id || e.tagName.toLowerCase(), value: (e as HTMLInputElement | HTMLTextAreaElement).value })),
  );
  expect(fields.filter((f) => f.value.includes(secret)).map((f) => f.field)).toEqual([]);
}
