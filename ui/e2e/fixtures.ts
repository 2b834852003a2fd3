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

/** The wizard footer's Next button, in the machine's language. */
export const nextButton = (machine: Machine, page: Page) =>
  page.locator('.wizard-footer').getByRole('button', { name: machine.t('common:actions.next') });

/** From the welcome page to the environment check, with every check answered. */
export async function runChecks(machine: Machine, page: Page) {
  await page.goto(await machine.start());
  await page.getByRole('button', { name: machine.t('common:welcome.start') }).click();
  await expect(page.getByRole('heading', { name: machine.t('checks:screen.title') })).toBeVisible();
  await expect(page.locator('.summary[data-overall]:not([data-overall="running"])')).toBeVisible({ timeout: 60_000 });
}

/**
 * From the install page to the next step on a healthy Linux sandbox: nothing is left to install
 * (there is no Codex desktop client for Linux, so it is not offered).
 */
export async function passInstallStep(page: Page) {
  await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
  await expect(page.locator('[data-install-target="codex-app"]')).toHaveCount(0);
  await page.getByRole('button', { name: /Next/ }).click();
}

/** The configure page is showing. */
export async function expectConfigurePage(machine: Machine, page: Page) {
  await expect(page.locator('.app-main').getByRole('heading', { name: machine.t('guide:title') })).toBeVisible();
}

/** From the welcome page through a passing check and the install step to the configure page. */
export async function walkToConfigure(machine: Machine, page: Page) {
  await runChecks(machine, page);
  await expect(nextButton(machine, page)).toBeEnabled();
  await nextButton(machine, page).click();
  await passInstallStep(page);
  await expectConfigurePage(machine, page);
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
