// The wizard tells the truth and never leaves the user without a way on: what the next page will
// install is a to-do, not a block; a card waits for what it needs and says so; an error says why;
// and the frame's small promises (the language button's name, the help drawer, dialog focus) hold.
import type { Locator, Page } from '@playwright/test';

import { expect, expectAccessible, passInstallStep, test } from './fixtures';
import type { Machine } from './machine';

const row = (page: Page, id: string) => page.locator(`[data-check-id="${id}"]`);
const card = (page: Page, target: string) => page.locator(`[data-install-target="${target}"]`);
const next = (page: Page) => page.locator('.wizard-footer').getByRole('button', { name: 'Next' });
const installHeading = (page: Page) => page.getByRole('heading', { name: 'Install what is missing' });

/** No Node.js, no npm and neither command-line tool, on either PATH. */
function withoutNode(machine: Machine) {
  machine.healthy();
  for (const tool of ['node', 'npm', 'codex', 'claude']) machine.remove(machine.loginBin, tool);
}

async function checksDone(machine: Machine, page: Page) {
  await page.goto(await machine.start());
  await page.getByRole('button', { name: 'Start checks' }).click();
  await expect(page.getByRole('heading', { name: 'Environment check' })).toBeVisible();
  await expect(page.locator('.summary[data-overall]:not([data-overall="running"])')).toBeVisible({ timeout: 30_000 });
}

/** The install page, reached through a row's own install button. */
async function installPage(machine: Machine, page: Page, via: { readonly row: string; readonly tool: string }) {
  await checksDone(machine, page);
  await row(page, via.row).getByRole('button', { name: `Install ${via.tool}` }).click();
  await expect(installHeading(page)).toBeVisible();
}

const VIA_NODE = { row: 'node', tool: 'Node.js' } as const;

/** The gaps between the boxes of neighbouring elements on one line, in pixels. */
async function gapsBetween(items: Locator): Promise<number[]> {
  const boxes = await items.evaluateAll((elements) => elements.map((e) => e.getBoundingClientRect().toJSON() as DOMRect));
  const gaps: number[] = [];
  for (let i = 1; i < boxes.length; i += 1) {
    if (Math.abs(boxes[i].top - boxes[i - 1].top) < 4) gaps.push(Math.round(boxes[i].left - boxes[i - 1].right));
  }
  return gaps;
}

test.describe('the environment check leads on', () => {
  const TODO_CASES: ReadonlyArray<{
    readonly name: string;
    readonly setUp: (machine: Machine) => void;
    readonly todo: readonly string[];
    readonly cards: readonly string[];
  }> = [
    { name: 'no Node.js, npm or CLIs', setUp: withoutNode, todo: ['node', 'npm', 'codex', 'claude_code'], cards: ['node', 'codex', 'claude-code'] },
    {
      name: 'a Codex CLI that does not start',
      setUp: (machine) => {
        machine.healthy();
        machine.program(machine.loginBin, 'codex', 'echo "something broke" >&2; exit 2');
      },
      todo: ['codex'],
      cards: ['codex'],
    },
  ];

  for (const scenario of TODO_CASES) {
    test(`${scenario.name}: a to-do for the install page, and Next goes there`, async ({ machine, page }) => {
      scenario.setUp(machine);
      await checksDone(machine, page);

      for (const id of scenario.todo) {
        await expect(row(page, id)).toHaveAttribute('data-status', 'todo');
        await expect(row(page, id).locator('.badge')).toHaveText('To install');
      }
      await expect(page.locator('.check-list .badge', { hasText: 'Blocked' })).toHaveCount(0);
      await expect(page.locator('.summary')).toHaveAttribute('data-overall', 'todo');
      await expect(page.getByRole('checkbox')).toHaveCount(0);
      await expectAccessible(page, `env-check-todo-${scenario.todo.join('-')}`);

      await expect(next(page)).toBeEnabled();
      await next(page).click();
      await expect(installHeading(page)).toBeVisible();
      for (const target of scenario.cards) await expect(card(page, target)).toBeVisible();
    });
  }

  test('an unreachable npm registry blocks with its reason, and the user can still go on', async ({ machine, page }) => {
    machine.healthy();
    // Nothing listens on the discard port of this machine.
    machine.npmRegistry = 'http://127.0.0.1:9/';
    await checksDone(machine, page);
    await expect(row(page, 'network_npm')).toHaveAttribute('data-status', 'fail');
    await expect(page.locator('.summary')).toHaveAttribute('data-overall', 'fail');

    await expect(next(page)).toBeEnabled();
    await next(page).click();
    const dialog = page.getByRole('dialog', { name: 'Go on with problems left?' });
    await expect(dialog).toContainText('Network: npm registry');
    await expect(dialog).toContainText('cannot be reached');
    await expectAccessible(page, 'env-check-continue-dialog');
    await dialog.getByRole('button', { name: 'Stay and fix' }).click();
    await expect(dialog).toHaveCount(0);
    await expect(next(page)).toBeFocused();

    await next(page).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Continue anyway' }).click();
    await expect(installHeading(page)).toBeVisible();
  });
});

test.describe('install cards wait for what they need and offer only what can help', () => {
  test('without Node.js the npm cards wait for it, point at its card and run once it is there', async ({ machine, page }) => {
    withoutNode(machine);
    await installPage(machine, page, VIA_NODE);

    for (const target of ['codex', 'claude-code']) {
      const waiting = card(page, target).getByTestId('needs-node');
      await expect(waiting).toContainText('Install Node.js first');
      await expect(card(page, target).getByRole('button', { name: 'Confirm and run' })).toHaveCount(0);
      await expect(card(page, target).getByRole('button', { name: /Retry/ })).toHaveCount(0);
    }
    await expectAccessible(page, 'install-waiting-for-node');
    await card(page, 'codex').getByRole('button', { name: 'Go to Node.js' }).click();
    await expect(card(page, 'node').getByRole('heading', { name: 'Node.js' })).toBeFocused();

    // Node.js arrives by hand; its re-check lets the npm cards plan their commands.
    machine.program(machine.loginBin, 'node', 'echo v22.11.0');
    machine.program(machine.loginBin, 'npm', '[ "$1" = prefix ] && echo /nonexistent-prefix || echo 10.9.0');
    await card(page, 'node').getByRole('button', { name: 'I installed it — re-check' }).first().click();
    await expect(card(page, 'node')).toHaveAttribute('data-phase', 'done');
    for (const target of ['codex', 'claude-code']) {
      await expect(card(page, target).getByRole('button', { name: 'Confirm and run' })).toBeVisible();
      await expect(card(page, target).getByTestId('needs-node')).toHaveCount(0);
    }
  });

  test('a release with nothing for this platform says why and offers no Retry', async ({ machine, page }) => {
    machine.healthy();
    machine.remove(machine.loginBin, 'cc-switch');
    machine.routes['/repos/owner/cc-switch/releases/latest'] = () => ({
      type: 'application/json',
      body: JSON.stringify({
        tag_name: 'v3.9.0',
        assets: [{ name: 'CC-Switch-v3.9.0-Windows.msi', browser_download_url: 'https://example.invalid/CC-Switch-v3.9.0-Windows.msi' }],
      }),
    });
    await installPage(machine, page, { row: 'cc_switch', tool: 'CC Switch' });

    const ccSwitch = card(page, 'cc-switch');
    await ccSwitch.getByRole('button', { name: 'Prepare install' }).click();
    await expect(ccSwitch).toHaveAttribute('data-phase', 'failed');
    await expect(ccSwitch.locator('[data-error-code="unsupported"]')).toContainText('no CC Switch installer for Linux');
    await expect(ccSwitch.getByRole('button', { name: 'Retry' })).toHaveCount(0);
    await expect(ccSwitch.getByRole('link', { name: 'Open release page' }).first()).toBeVisible();
    await expectAccessible(page, 'install-unsupported-release');
  });
});

test('an error shows the reason the backend gave: a plain-http download is refused as such', async ({ machine, page }) => {
  withoutNode(machine);
  const version = 'v22.12.0';
  const archive = `node-${version}-linux-x64.tar.xz`;
  machine.nodeDist = undefined;
  machine.routes['/dist/index.json'] = () => ({
    type: 'application/json',
    body: JSON.stringify([{ version, lts: 'Jod', files: ['linux-x64'] }]),
  });
  machine.routes[`/dist/${version}/SHASUMS256.txt`] = () => ({ body: `${'a'.repeat(64)}  ${archive}\n` });
  await installPage(machine, page, VIA_NODE);

  const node = card(page, 'node');
  await node.getByRole('button', { name: 'Download the Linux archive' }).click();
  await node.getByRole('button', { name: 'Download installer' }).click();
  const error = node.locator('[data-error-code="invalid_input"]');
  await expect(error).toContainText('Invalid input.');
  await expect(error).toContainText('downloads must use https');
  // Asking again would be refused the same way.
  await expect(error.getByRole('button', { name: 'Retry' })).toHaveCount(0);
  await expectAccessible(page, 'install-download-refused');
});

test.describe('the frame keeps its small promises', () => {
  test('the language button is named by what it shows, in both languages', async ({ machine, page }) => {
    machine.healthy();
    await page.goto(await machine.start());
    const button = page.locator('.app-header-end button').first();
    for (const [shown, switched] of [['EN', '中文'], ['中文', 'EN']]) {
      await expect(button).toHaveText(shown);
      const name = await button.evaluate((e) => e.getAttribute('aria-label') ?? e.textContent ?? '');
      expect(name).toContain(shown);
      await expectAccessible(page, `language-button-${shown}`);
      await button.click();
      await expect(button).toHaveText(switched);
    }
  });

  const CLOSERS: ReadonlyArray<readonly [string, (page: Page) => Promise<void>]> = [
    ['Escape', (page) => page.keyboard.press('Escape')],
    ['its close button', (page) => page.getByRole('button', { name: 'Close help' }).click()],
  ];
  for (const [closer, close] of CLOSERS) {
    test(`the help drawer closes with ${closer} and gives the focus back to the Help button`, async ({ machine, page }) => {
      machine.healthy();
      await page.goto(await machine.start());
      const help = page.locator('.app-header').getByRole('button', { name: 'Help' });
      const drawer = page.getByRole('complementary', { name: 'Help' });
      await help.focus();
      await page.keyboard.press('Enter');
      await expect(drawer).toBeVisible();
      await drawer.getByRole('navigation').getByRole('button', { name: 'FAQ' }).click();
      await close(page);
      await expect(drawer).toHaveCount(0);
      await expect(help).toBeFocused();
    });
  }

  test('help search finds a word in the text of a page never opened', async ({ machine, page }) => {
    machine.healthy();
    await page.goto(await machine.start());
    await page.locator('.app-header').getByRole('button', { name: 'Help' }).click();
    const drawer = page.getByRole('complementary', { name: 'Help' });
    await expect(drawer.locator('article')).toHaveAttribute('data-section', 'overview');
    // Only the overview has been opened; the word stands in the text of one other page alone.
    await drawer.getByRole('searchbox', { name: 'Search help' }).fill('NODE_EXTRA_CA_CERTS');
    const tree = drawer.getByRole('navigation');
    // That page, under its parent topic, and nothing else.
    await expect(tree.getByRole('button')).toHaveText(['Troubleshooting A–G', 'Certificate not trusted']);
    await tree.getByRole('button', { name: 'Certificate not trusted' }).click();
    await expect(drawer.locator('article')).toHaveAttribute('data-section', 'tls-interception');
    await expectAccessible(page, 'help-full-text-search');
  });

  const CONFIGURE_CASES: ReadonlyArray<readonly [string, (page: Page) => Promise<void>]> = [
    [
      'shows no toolkit card: the toolkit exists for Windows only',
      async (page) => {
        await expect(page.locator('#codex-config-editor')).toHaveValue(/model = /);
        await expect(page.locator('.fastui-card')).toHaveCount(0);
      },
    ],
    [
      'sets each radio beside its label, on the label’s line',
      async (page) => {
        // The account-path cards and the compaction options.
        const options = page.locator('.radio-card, .radio-option');
        await expect(options).toHaveCount(4);
        for (const option of await options.all()) {
          const radio = (await option.locator('input[type="radio"]').boundingBox())!;
          const label = (await option.locator('span').first().boundingBox())!;
          expect(radio.x + radio.width).toBeLessThanOrEqual(label.x);
          expect(radio.y).toBeLessThan(label.y + label.height);
          expect(radio.y + radio.height).toBeGreaterThan(label.y);
        }
      },
    ],
    [
      'opens the apply dialog on its answer buttons, not on its help link',
      async (page) => {
        await page.locator('input[name="api-key"]').fill('sk-test0123456789abcdef');
        await page.getByRole('button', { name: /Apply to Codex on this machine/ }).click();
        const dialog = page.getByRole('dialog');
        await expect(dialog.getByRole('button', { name: 'Cancel' })).toBeFocused();
        await expectAccessible(page, 'codex-config-dialog-focus');
        await page.keyboard.press('Escape');
        await expect(dialog).toHaveCount(0);
      },
    ],
  ];

  for (const [name, check] of CONFIGURE_CASES) {
    test(`the configure page on Linux ${name}`, async ({ machine, page }) => {
      machine.healthy();
      await page.goto(await machine.start());
      await page.getByRole('button', { name: 'Start checks' }).click();
      await next(page).click();
      await passInstallStep(page);
      await expect(page.getByRole('heading', { name: 'Configure the service gateway in CC Switch' })).toBeVisible();
      await check(page);
    });
  }

  test('buttons side by side on an install card keep a gap', async ({ machine, page }) => {
    withoutNode(machine);
    await installPage(machine, page, VIA_NODE);
    const rows = card(page, 'node').locator('.install-actions');
    await expect(rows.first()).toBeVisible();
    for (const actions of await rows.all()) {
      const gaps = await gapsBetween(actions.locator(':scope > *'));
      for (const gap of gaps) expect(gap).toBeGreaterThanOrEqual(6);
    }
    await expect.poll(async () => (await gapsBetween(rows.first().locator(':scope > *'))).length).toBeGreaterThan(0);
  });
});
