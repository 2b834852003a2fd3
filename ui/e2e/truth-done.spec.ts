// The wizard tells the truth from its first frame to its last: the first paint is in the chosen
// language, Start answers at once with every check running, the done page says per tool what
// worked, what failed and what comes next, and the report says what really happened and where
// it went. Also the done page's two ways on: a mail draft to IT and a terminal in a folder.
import * as fs from 'node:fs';
import * as path from 'node:path';

import type { Download, Page } from '@playwright/test';

import { expect, expectAccessible, passInstallStep, test } from './fixtures';
import type { Machine } from './machine';
import { TestGatewayProcess } from './testGateway';

const STORAGE_KEY = 'quillmarsh-vidodivazu.lang';

/** From the welcome page through a passing check, the install step and the configure page to verification. */
async function walkToVerify(machine: Machine, page: Page) {
  await page.goto(await machine.start());
  await page.getByRole('button', { name: 'Start checks' }).click();
  const next = page.getByRole('button', { name: /Next/ });
  await expect(next).toBeEnabled();
  await next.click();
  await passInstallStep(page);
  await page.getByRole('button', { name: 'Go to verification' }).click();
  await expect(page.getByRole('heading', { name: 'Apply and verify', level: 1 })).toBeVisible();
}

const card = (page: Page, tool: 'codex' | 'claude-code') => page.locator(`.verify-card:has([data-tool="${tool}"])`);

async function verify(page: Page, tool: 'codex' | 'claude-code', ok: boolean) {
  const c = card(page, tool);
  await c.getByRole('button', { name: /^Verify/ }).click();
  await expect(c.locator('.verify-result')).toHaveAttribute('data-ok', String(ok), { timeout: 30_000 });
  return c;
}

async function finish(page: Page, anyway: boolean) {
  if (anyway) await page.getByText('Finish anyway, even with failures').click();
  await page.getByRole('button', { name: 'Finish' }).click();
}

const readDownload = async (download: Download) => fs.readFileSync(await download.path(), 'utf8');

test.describe('first paint', () => {
  // The first frame that has content records the document's language, its title and the
  // product name it shows.
  for (const [stored, title] of [
    ['zh-CN', 'Quillmarsh 接入引导工具'],
    ['en', 'Quillmarsh Vidodivazu'],
  ] as const) {
    test(`with ${stored} stored, the first frame is already in it`, async ({ machine, page }) => {
      machine.healthy();
      await page.addInitScript(
        ([key, lang]) => {
          localStorage.setItem(key, lang);
          const record = () => {
            const names = [...document.querySelectorAll<HTMLElement>('.app-name')].filter((e) => e.getClientRects().length > 0);
            if (names.length === 0) return requestAnimationFrame(record);
            (window as unknown as { firstFrame: unknown }).firstFrame = {
              lang: document.documentElement.lang,
              title: document.title,
              names: names.map((e) => e.textContent),
            };
          };
          requestAnimationFrame(record);
        },
        [STORAGE_KEY, stored],
      );
      await page.goto(await machine.start());
      await expect
        .poll(() => page.evaluate(() => (window as unknown as { firstFrame?: unknown }).firstFrame))
        .toEqual({ lang: stored, title, names: [title] });
      // The interface itself stays in that language, and the title follows a change of it. (The
      // pre-painted frame's names stay in the document until the interface replaces them.)
      await expect(page.locator('.app-header .app-name:not(.boot-name)')).toHaveText(title);
      await page.locator('.app-header-end button').first().click();
      await expect(page).toHaveTitle(stored === 'en' ? 'Quillmarsh 接入引导工具' : 'Quillmarsh Vidodivazu');
    });
  }
});

test('Start answers at once, and every check shows its running state from the first frame', async ({ machine, page }) => {
  machine.healthy();
  // A new terminal takes its time, as a real login shell with its start-up files does.
  machine.program(machine.loginBin, 'node', 'sleep 1; echo v22.11.0');
  await page.goto(await machine.start());
  const start = page.getByRole('button', { name: 'Start checks' });
  await expect(start).toBeEnabled();
  await page.evaluate(() => {
    const w = window as unknown as { clickedAt?: number; answeredAt?: number; statuses: Record<string, string[]> };
    w.statuses = {};
    const note = (element: Element) => {
      const id = element.getAttribute('data-check-id');
      const status = element.getAttribute('data-status');
      if (!id || !status) return;
      const seen = (w.statuses[id] ??= []);
      if (seen.at(-1) !== status) seen.push(status);
    };
    new MutationObserver((records) => {
      for (const record of records) {
        if (record.type === 'attributes') note(record.target as Element);
        for (const node of record.addedNodes) {
          if (!(node instanceof Element)) continue;
          if (node.matches('[data-check-id]')) note(node);
          node.querySelectorAll('[data-check-id]').forEach(note);
        }
      }
      if (w.clickedAt !== undefined && w.answeredAt === undefined) {
        const busy = document.querySelector('.app-main [aria-busy="true"]');
        if (busy || document.querySelector('[data-check-id]')) w.answeredAt = performance.now();
      }
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-status', 'aria-busy'] });
    document.addEventListener('click', () => (w.clickedAt ??= performance.now()), { capture: true });
  });

  await start.click();
  await expect(page.getByRole('heading', { name: 'Environment check' })).toBeVisible();
  await expect(page.locator('.summary:not([data-overall="running"])')).toBeVisible({ timeout: 30_000 });
  const seen = await page.evaluate(() => {
    const w = window as unknown as { clickedAt: number; answeredAt: number; statuses: Record<string, string[]> };
    return { clickedAt: w.clickedAt, answeredAt: w.answeredAt, statuses: w.statuses };
  });
  expect(seen.answeredAt - seen.clickedAt, 'the click shows its effect within 100 ms').toBeLessThan(100);
  const rows = Object.keys(seen.statuses);
  expect(rows.length).toBeGreaterThan(5);
  // No row waits as "pending" while its check already runs, and none appears already done.
  expect(Object.fromEntries(rows.map((id) => [id, seen.statuses[id][0]]))).toEqual(Object.fromEntries(rows.map((id) => [id, 'running'])));
});

test('finishing anyway with both tools failed: the done page says per tool what failed and what comes next', async ({ machine, page }) => {
  machine.healthy();
  await walkToVerify(machine, page);
  // Codex disappears after the check (uninstalled meanwhile); Claude Code has no gateway of its own.
  machine.remove(machine.loginBin, 'codex');
  await verify(page, 'codex', false);
  await verify(page, 'claude-code', false);
  await finish(page, true);

  await expect(page.getByRole('heading', { level: 1, name: 'Setup not finished' })).toBeVisible();
  await expect(page.getByRole('heading', { level: 1, name: 'Setup complete' })).toHaveCount(0);
  await expect(page.locator('.done-hero')).toHaveAttribute('data-overall', 'none');
  await expect(page.locator('.done-hero')).toContainText('0 of 2 chosen tools work.');
  // The rail does not tick a verification that failed.
  await expect(page.locator('[data-rail="verify"]')).toHaveClass(/attention/);
  await expect(page.locator('[data-rail="verify"]')).toContainText('not finished');

  const codex = page.locator('[data-tool="codex"]');
  await expect(codex.locator('[data-fact="starts"]')).toHaveAttribute('data-state', 'fail');
  await expect(codex).toContainText('Not found in a new terminal: not installed, or not on its PATH');
  const claude = page.locator('[data-tool="claude-code"]');
  await expect(claude).toContainText('Starts in a new terminal · version 2.0.14');
  await expect(claude).toContainText('No gateway set up for it');
  await expect(claude).toContainText('Gateway not tested');
  await expect(claude.getByRole('button', { name: 'Set up the gateway' })).toBeVisible();
  // Nothing works, so nothing is offered to start: no "run codex" for a tool that is not there.
  await expect(page.locator('[data-launch]')).toHaveCount(0);
  await expect(page.getByTestId('none-working')).toBeVisible();
  // Without a support address there is no mail draft, but the report can be copied and saved.
  await expect(page.getByRole('button', { name: 'Write to IT…' })).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Save report…' })).toBeVisible();
  await expectAccessible(page, 'done-nothing-works');

  // Start over is not where Back is, and asks before it throws the session away.
  const footer = page.locator('.app-main .wizard-footer button');
  await expect(footer.first()).toHaveText('Back');
  await page.getByRole('button', { name: 'Start over…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Start over?' });
  await expect(dialog).toContainText('Nothing that was installed or written is undone.');
  await expectAccessible(page, 'done-start-over-dialog');
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(page.getByRole('heading', { level: 1, name: 'Setup not finished' })).toBeVisible();

  // Codex's next step leads to its installation.
  await codex.getByRole('button', { name: 'Install Codex CLI' }).click();
  await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();
  await expect(page.locator('[data-install-target="codex"]')).toBeVisible();
  await page.locator('[data-rail="done"]').click();
  await page.getByRole('button', { name: 'Start over…' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Discard and start over' }).click();
  await expect(page.getByRole('button', { name: 'Start checks' })).toBeVisible();
});

test('the report: its tool table agrees with its checks, its notes with what Apply wrote, and it says where it went', async ({ machine, page }) => {
  machine.healthy();
  // Codex is missing at the check; the install card installs it with a stand-in npm, which
  // puts its folder on a new terminal's PATH as npm's global prefix would be.
  machine.remove(machine.loginBin, 'codex');
  const staged = path.join(machine.root, 'npm-global/bin');
  fs.mkdirSync(path.join(machine.root, 'npm-global/lib/node_modules'), { recursive: true });
  machine.program(staged, 'codex', 'echo codex-cli 0.58.0');
  machine.program(
    machine.loginBin,
    'npm',
    `case "$1" in\n  prefix) echo '${path.join(machine.root, 'npm-global')}' ;;\n` +
      `  install) echo 'PATH="${staged}:$PATH"; export PATH' >> "$HOME/.profile"; echo 'added 1 package' ;;\n` +
      `  *) echo 10.9.0 ;;\nesac`,
  );
  await page.goto(await machine.start());
  await page.getByRole('button', { name: 'Start checks' }).click();
  const codexRow = page.locator('[data-check-id="codex"]');
  await expect(codexRow).toHaveAttribute('data-status', 'todo');
  await expect(page.locator('.summary[data-overall="todo"]')).toBeVisible();
  await codexRow.getByRole('button', { name: 'Install Codex CLI' }).click();
  const install = page.locator('[data-install-target="codex"]');
  await install.getByRole('button', { name: 'Confirm and run' }).click();
  await expect(install.locator('[data-recheck="pass"]')).toContainText('0.58.0', { timeout: 30_000 });
  await page.getByRole('button', { name: /Next/ }).click();

  // Apply writes config.toml into ~/.codex.
  await page.locator('input[name="api-key"]').fill('sk-canary0123456789abcdef');
  await page.getByRole('button', { name: /Apply to Codex on this machine/ }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Write file' }).click();
  await expect(page.locator('.apply-outcome')).toContainText('Written to');
  await page.getByRole('button', { name: 'Go to verification' }).click();

  const claude = await verify(page, 'claude-code', false);
  const downloadStarted = page.waitForEvent('download');
  await claude.locator('.diagnosis-panel').getByRole('button', { name: 'Export report…' }).click();
  const report = await readDownload(await downloadStarted);

  expect(report).toMatch(/\n\| codex \| pass \| tool\.ok \|/);
  expect.soft(report, 'the tool table says what the codex check found').toContain(
    `\n| codex | true | codex-cli 0.58.0 | ${staged}/codex | true |\n`,
  );
  expect.soft(report, 'the notes do not deny what Apply did').not.toContain('never writes to ~/.codex');
  expect.soft(report).toContain('\n- In ~/.codex the app writes only config.toml and its own backups of it');
  expect.soft(report).toContain('It never opens auth.json or any other file there.\n- The app never writes to ~/.claude or ~/.cc-switch.\n');
  expect(report).not.toContain('canary');
  await expect
    .soft(claude.getByTestId('report-saved'), 'the page says where the browser put it')
    .toHaveText('Report downloaded as quillmarsh-onboarding-report.md into your browser’s downloads folder.');
});

test('Send to IT: the report is saved and a mail draft to the preset address carries its summary', async ({ machine, page }) => {
  machine.healthy();
  machine.presetOverride.support = { email: 'it-help@corp.example' };
  const mailed = path.join(machine.root, 'mailed');
  machine.program(machine.ownBin, 'xdg-open', `printf '%s' "$1" > '${mailed}'`);
  await walkToVerify(machine, page);
  await finish(page, true);

  const sendToIt = page.locator('.send-to-it');
  await expect(sendToIt).toContainText('A mail link cannot attach files: attach the saved report yourself.');
  await expectAccessible(page, 'done-send-to-it');
  const downloadStarted = page.waitForEvent('download');
  await sendToIt.getByRole('button', { name: 'Write to IT…' }).click();
  const report = await readDownload(await downloadStarted);
  expect(report).toMatch(/^# Quillmarsh Vidodivazu diagnostic report\n/);
  await expect(sendToIt.getByTestId('mail-opened')).toHaveText(
    'A mail draft to it-help@corp.example was opened. Attach the saved report to it: a mail link cannot attach files.',
  );
  await expect(sendToIt.getByTestId('report-saved')).toContainText('into your browser’s downloads folder');

  const link = new URL(fs.readFileSync(mailed, 'utf8'));
  expect(link.protocol).toBe('mailto:');
  expect(link.pathname).toBe('it-help@corp.example');
  expect(link.searchParams.get('subject')).toBe('Codex CLI / Claude Code setup: diagnostic report');
  const body = link.searchParams.get('body')!;
  expect(body).toContain('Quillmarsh Vidodivazu diagnostic report (summary)\r\n');
  expect(body).toContain('\r\nverification: not run\r\n');
  expect(body).toContain('downloaded by my browser as quillmarsh-onboarding-report.md into its downloads folder');
});

test('a terminal in a chosen folder, started after its plan was confirmed, for a tool that works', async ({ machine, page }) => {
  machine.healthy();
  const gateway = new TestGatewayProcess();
  const addresses = await gateway.start();
  try {
    machine.file(
      '.codex/config.toml',
      `model = "gpt-5-codex"\nmodel_provider = "cliproxyapi"\n\n[model_providers.cliproxyapi]\nname = "Quillmarsh"\n` +
        `base_url = "${addresses.http}/v1"\nwire_api = "responses"\nrequires_openai_auth = true\n` +
        `experimental_bearer_token = "${addresses.goodKey}"\n`,
    );
    machine.file('.claude/settings.json', JSON.stringify({ env: { ANTHROPIC_BASE_URL: addresses.http, ANTHROPIC_AUTH_TOKEN: addresses.goodKey } }));
    // The desktop's terminal: a stand-in that records where it was started and with what.
    const record = path.join(machine.root, 'terminal-record');
    machine.program(machine.ownBin, 'x-terminal-emulator', `{ pwd -P; for a in "$@"; do printf '%s\\n' "$a"; done; } > '${record}'`);
    const folder = path.join(machine.home, "projects/my app; $(touch pwned)");
    fs.mkdirSync(folder, { recursive: true });

    await walkToVerify(machine, page);
    await verify(page, 'codex', true);
    await verify(page, 'claude-code', true);
    await finish(page, false);
    await expect(page.getByRole('heading', { level: 1, name: 'Setup complete' })).toBeVisible();
    await expect(page.locator('.done-hero')).toHaveAttribute('data-overall', 'complete');
    await expect(page.locator('[data-rail="verify"]')).toHaveClass(/done/);
    await expect(page.locator('[data-launch]')).toHaveCount(3);

    const launcher = page.locator('[data-terminal-for="codex"]');
    await launcher.locator('input[name="terminal-folder"]').fill("~/projects/my app; $(touch pwned)");
    await launcher.getByRole('button', { name: 'Open a terminal…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Open a terminal and start Codex CLI' });
    const shell = path.join(machine.root, 'fake-login-shell');
    await expect(dialog.locator('.kv-row')).toContainText(folder);
    await expect(dialog.locator('.copy-field-value')).toHaveText(
      `${machine.ownBin}/x-terminal-emulator -e ${shell} -l -c 'codex; exec ${shell} -l'`,
    );
    await expectAccessible(page, 'done-terminal-plan');
    // Nothing runs before the confirmation.
    expect(fs.existsSync(record)).toBe(false);
    await dialog.getByRole('button', { name: 'Open terminal' }).click();
    await expect(launcher.getByTestId('terminal-opened')).toHaveText(`A terminal was opened in ${folder}.`);
    await expect.poll(() => fs.existsSync(record)).toBe(true);
    expect(fs.readFileSync(record, 'utf8').split('\n')).toEqual([folder, '-e', shell, '-l', '-c', `codex; exec ${shell} -l`, '']);
    expect(fs.existsSync(path.join(folder, 'pwned'))).toBe(false);

    // A folder that is not there is refused with the reason, and nothing is started.
    fs.rmSync(record);
    await launcher.locator('input[name="terminal-folder"]').fill('~/nowhere');
    await launcher.getByRole('button', { name: 'Open a terminal…' }).click();
    await expect(launcher).toContainText('no such folder: ~/nowhere');
    expect(fs.existsSync(record)).toBe(false);
  } finally {
    gateway.stop();
  }
});
