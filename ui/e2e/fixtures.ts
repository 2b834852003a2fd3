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
 * From the install page to the next step on a healthy Linux sandbox: the only
 * item left is the Codex desktop client, which has no Linux installer; it is
 * skipped, as a user would.
 */
export async function passInstallStep(page: Page) {
  await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
  await page.locator('[data-install-target="codex-app"]').getByRole('button', { name: 'Skip' }).click();
  await page.getByRole('button', { name: /Next/ }).click();
}
