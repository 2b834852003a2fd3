// One walk through the wizard on one sandbox machine. At every page state it saves a screenshot in
// both languages, both colour schemes and two window sizes (the usual 1080×720 and the smallest,
// 900×600) under the test's output folder for a reviewer to look at; they are not compared. At the
// smallest size the page's primary action must be in view, and every state passes the axe gate in
// both languages.
import type { Locator, Page } from '@playwright/test';

import { expect, expectAccessible, test } from './fixtures';

const LANGUAGES = ['en', 'zh-CN'] as const;
const SCHEMES = ['light', 'dark'] as const;
const SIZES = [
  { width: 1080, height: 720 },
  { width: 900, height: 600 },
] as const;
const SMALLEST = SIZES[1];

type Language = (typeof LANGUAGES)[number];

/** The header's language button, pressed from script so that it works behind an open dialog too. */
async function useLanguage(page: Page, language: Language) {
  await page.evaluate((wanted) => {
    if (document.documentElement.lang !== wanted) document.querySelector<HTMLElement>('.app-header-end button')!.click();
  }, language);
  await expect(page.locator('html')).toHaveAttribute('lang', language);
}

/** The wizard footer's last button: Next, Finish, or the welcome page's Start. */
const footerAction = (page: Page) => page.locator('.app-main .wizard-footer button').last();

let shots = 0;

/**
 * Screenshots of the state in every language, scheme and size, the primary action checked at the
 * smallest size, and the axe gate per language. The page is left in English, light, 1080×720.
 */
async function capture(page: Page, state: string, primary: (page: Page) => Locator = footerAction) {
  for (const language of LANGUAGES) {
    await useLanguage(page, language);
    await expectAccessible(page, `${state}-${language}`);
    for (const scheme of SCHEMES) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const size of SIZES) {
        await page.setViewportSize(size);
        if (size === SMALLEST) await expect(primary(page), `${state}: primary action at 900×600`).toBeInViewport();
        shots += 1;
        const name = `${String(shots).padStart(3, '0')}-${state}-${language}-${scheme}-${size.width}x${size.height}.png`;
        await page.screenshot({ path: test.info().outputPath('screens', name) });
      }
    }
  }
  await useLanguage(page, 'en');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.setViewportSize(SIZES[0]);
}

test('screenshots of every page in both languages, both schemes and two window sizes', async ({ machine, page }) => {
  test.setTimeout(240_000);
  machine.healthy();
  // A missing tool, three conflicting variables in a start-up file and one
  // this program only inherited: the check page shows failures, warnings, a diagnosis and the
  // clean-up dialog with more entries than fit at the smallest size.
  machine.remove(machine.loginBin, 'codex');
  machine.file('.zshrc', 'export OPENAI_BASE_URL=https://old.example/v1\nexport OPENAI_API_KEY=placeholder-value\nexport ANTHROPIC_BASE_URL=https://old.example\n');
  machine.extraEnv.ANTHROPIC_AUTH_TOKEN = 'inherited-placeholder';
  await page.setViewportSize(SIZES[0]);
  await page.goto(await machine.start());

  await expect(page.getByRole('button', { name: 'Start checks' })).toBeEnabled();
  await capture(page, 'welcome');

  await page.getByRole('button', { name: 'Start checks' }).click();
  // A page change puts the focus on the new page's heading.
  await expect(page.getByRole('heading', { level: 1, name: 'Environment check' })).toBeFocused();
  await expect(page.locator('.summary[data-overall="todo"]')).toBeVisible();
  await expect(page.getByRole('button', { name: /\d+ not set anywhere/ })).toBeVisible();
  await capture(page, 'env-check');

  await page.getByRole('button', { name: 'Run diagnosis' }).click();
  await expect(page.getByRole('region', { name: 'Diagnosis' })).toBeVisible();
  await capture(page, 'env-check-diagnosis');

  const envRow = page.locator('[data-check-id="env_vars"]');
  await expect(envRow).toContainText('ANTHROPIC_AUTH_TOKEN');
  await envRow.getByRole('button', { name: 'Clean up environment variables' }).click();
  const dialog = page.getByRole('dialog', { name: 'Clean up environment variables' });
  await expect(dialog.locator('.cleanup-item')).toHaveCount(3);
  // At the smallest size the list scrolls inside the dialog body, which the keyboard can reach
  // and scroll; the buttons stay in view.
  await page.setViewportSize(SMALLEST);
  const body = dialog.locator('.dialog-body');
  await expect(body).toHaveAttribute('tabindex', '0');
  for (let presses = 0; presses < 8 && !(await body.evaluate((el) => el === document.activeElement)); presses += 1) {
    await page.keyboard.press('Tab');
  }
  await expect(body).toBeFocused();
  await page.keyboard.press('End');
  await expect(dialog.locator('.cleanup-item').nth(2)).toBeInViewport();
  await page.setViewportSize(SIZES[0]);
  // The dialog's name changes with the language; it is the only one open.
  await capture(page, 'env-cleanup-dialog', () => page.getByRole('dialog').locator('.dialog-actions button').last());
  await dialog.getByRole('button', { name: 'Cancel' }).click();

  // The missing tool is a to-do for the install page: Next goes there.
  await page.getByRole('button', { name: /Next/ }).click();
  await expect(page.getByRole('heading', { level: 1, name: 'Install what is missing' })).toBeFocused();
  await capture(page, 'install');

  for (const target of ['codex']) {
    await page.locator(`[data-install-target="${target}"]`).getByRole('button', { name: 'Skip' }).click();
  }
  await page.getByRole('button', { name: /Next/ }).click();
  await expect(page.getByRole('heading', { level: 1, name: 'Configure the service gateway in CC Switch' })).toBeFocused();
  await capture(page, 'configure');

  await page.getByRole('button', { name: 'Go to verification' }).click();
  await expect(page.getByRole('heading', { level: 1, name: 'Apply and verify' })).toBeFocused();
  await capture(page, 'verify');

  await page.getByText('Finish anyway, even with failures').click();
  await page.getByRole('button', { name: 'Finish' }).click();
  // Nothing was verified, so the setup is not called complete.
  await expect(page.getByRole('heading', { level: 1, name: 'Setup not finished' })).toBeFocused();
  await capture(page, 'done');
});
