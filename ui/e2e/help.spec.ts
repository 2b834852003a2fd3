import * as fs from 'node:fs';
import * as http from 'node:http';
import type { AddressInfo } from 'node:net';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';

import type { Page } from '@playwright/test';

import { HOSTILE_PAGES } from '../src/help/hostilePages.fixture';
import { expect, expectAccessible, passInstallStep, test } from './fixtures';

const BUILT_IN = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../resources/docs');

/** A documentation site on the loopback address: the built-in index, pages written by the test. */
class DocsSite {
  readonly requests: string[] = [];
  private server?: http.Server;

  constructor(private readonly pages: Record<string, string>) {}

  async start(): Promise<string> {
    this.server = http.createServer((req, res) => {
      this.requests.push(req.url ?? '');
      const match = (req.url ?? '').match(/^\/site\/(en|zh-CN)\/(.+)$/);
      const body = match && (match[2] === 'index.json' ? fs.readFileSync(`${BUILT_IN}/${match[1]}/index.json`, 'utf8') : this.pages[`${match[1]}/${match[2]}`]);
      if (!body) {
        res.statusCode = 404;
        res.end();
        return;
      }
      res.setHeader('Content-Type', match![2].endsWith('.json') ? 'application/json' : 'text/markdown; charset=utf-8');
      res.end(body);
    });
    await new Promise<void>((resolve) => this.server!.listen(0, '127.0.0.1', resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}/site`;
  }

  count(suffix: string): number {
    return this.requests.filter((r) => r.endsWith(suffix)).length;
  }

  async stop(): Promise<void> {
    await new Promise<void>((resolve) => (this.server ? this.server.close(() => resolve()) : resolve()));
  }
}

const drawer = (page: Page) => page.getByRole('complementary', { name: /^(Help|帮助)$/ });
const article = (page: Page) => drawer(page).locator('article');
const tree = (page: Page) => drawer(page).getByRole('navigation');
const headerHelp = (page: Page) => page.locator('.app-header').getByRole('button', { name: /^(Help|帮助)$/ });

async function startChecks(page: Page, url: string) {
  await page.goto(url);
  await startChecksAt(page);
}

async function startChecksAt(page: Page) {
  await page.getByRole('button', { name: 'Start checks' }).click();
  await expect(page.getByRole('heading', { name: 'Environment check' })).toBeVisible();
}

test('help from the header without a site: the built-in copy, search and both languages', async ({ machine, page }) => {
  machine.healthy();
  await page.goto(await machine.start());
  await headerHelp(page).click();

  await expect(drawer(page).getByText('Built-in copy')).toBeVisible();
  await expect(article(page)).toHaveAttribute('data-section', 'overview');
  await expect(article(page).locator('.help-article-title')).toHaveText('Welcome & overview');
  await expect(tree(page).getByRole('button')).toHaveCount(16);

  await drawer(page).getByRole('searchbox', { name: 'Search help' }).fill('troubleshooting');
  // Titles and page texts match; a page that never names the word is left out.
  await expect(tree(page).getByRole('button', { name: 'Install Node.js' })).toHaveCount(0);
  await tree(page).getByRole('button', { name: 'Troubleshooting A–G' }).click();
  await expect(article(page)).toHaveAttribute('data-section', 'troubleshooting');
  await expect(article(page).locator('.doc-body h2').first()).toBeVisible();
  await expect(drawer(page).getByRole('button', { name: 'Go to this step: Diagnose' })).toBeDisabled();
  await expectAccessible(page, 'help-drawer-troubleshooting');

  await page.locator('.app-header').getByRole('button', { name: 'Language' }).click();
  await expect(drawer(page).getByText('内置副本')).toBeVisible();
  await expect(article(page)).toHaveAttribute('data-section', 'troubleshooting');
  // The page's own top heading repeats the title and is shown once.
  await expect(article(page).getByRole('heading', { level: 1 })).toHaveText(['故障排查 A–G']);
  await expectAccessible(page, 'help-drawer-zh');
  await drawer(page).getByRole('searchbox', { name: '搜索帮助' }).fill('');
  await expect(tree(page).getByRole('button')).toHaveCount(16);

  await drawer(page).getByRole('button', { name: '关闭帮助' }).click();
  await expect(drawer(page)).toHaveCount(0);
});

test('"Learn more" with a documentation site: online, then the cached copy; links to a topic and a step', async ({ machine, page }) => {
  const site = new DocsSite({
    'en/env-check.md': '# Environment check\n\nFrom the site. Read [what one click does](./one-click.md#install) or [go to installing](wizard://install/).',
    'en/one-click.md': '# One-click actions explained\n\nSite text about one click.',
    'zh-CN/env-check.md': '# 环境检查\n\n来自文档站点的说明。',
  });
  machine.docsBaseUrl = await site.start();
  try {
    machine.healthy();
    const url = await machine.start();
    await startChecks(page, url);
    await page.locator('.app-main').getByRole('button', { name: 'Learn more' }).click();

    await expect(article(page)).toHaveAttribute('data-section', 'env-check');
    await expect(article(page)).toContainText('From the site.');
    await expect(drawer(page).getByText('Online', { exact: true })).toBeVisible();
    // The page repeated its title as a heading; it is shown once.
    await expect(article(page).getByText('Environment check', { exact: true })).toHaveCount(1);
    await expectAccessible(page, 'help-drawer-online');

    await article(page).getByRole('button', { name: 'what one click does' }).click();
    await expect(article(page)).toHaveAttribute('data-section', 'one-click');
    await expect(article(page)).toContainText('Site text about one click.');
    await tree(page).getByRole('button', { name: 'Environment check' }).click();
    await article(page).getByRole('button', { name: /go to installing/ }).click();
    await expect(page.getByRole('heading', { name: 'Install what is missing' })).toBeVisible();

    // A new session of the page within the cache time: the copies come from the cache.
    await page.reload();
    await page.getByRole('button', { name: 'Start checks' }).click();
    await page.locator('.app-main').getByRole('button', { name: 'Learn more' }).click();
    await expect(article(page)).toContainText('From the site.');
    await expect(drawer(page).getByText('Cached copy')).toBeVisible();
    expect(site.count('/en/env-check.md')).toBe(1);
    expect(site.count('/en/index.json')).toBe(1);

    // Chinese has its own documents; the section stays.
    await page.locator('.app-header').getByRole('button', { name: 'Language' }).click();
    await expect(article(page)).toContainText('来自文档站点的说明。');
    await expect(drawer(page).getByText('在线')).toBeVisible();
    await expect(page.locator('.app-main').getByRole('button', { name: '了解更多' })).toBeVisible();
  } finally {
    await site.stop();
  }
});

test('a help link inside a confirm dialog shows its topic above the dialog', async ({ machine, page }) => {
  machine.healthy();
  machine.remove(machine.loginBin, 'codex');
  const prefix = `${machine.root}/npm-global`;
  machine.program(machine.ownBin, 'npm', `[ "$1" = prefix ] && echo '${prefix}' || echo 10.9.0`);
  machine.program(`${prefix}/bin`, 'codex', 'echo codex-cli 0.58.0');
  await startChecks(page, await machine.start());

  await page.locator('[data-check-id="codex"]').getByRole('button', { name: 'Fix PATH now' }).click();
  const dialog = page.getByRole('dialog', { name: 'Fix PATH' });
  await dialog.getByRole('button', { name: 'How does one-click repair work?' }).click();

  await expect(article(page)).toHaveAttribute('data-section', 'one-click');
  await expectAccessible(page, 'help-drawer-beside-dialog');
  // Clicks reach the drawer: nothing covers it.
  await tree(page).getByRole('button', { name: 'FAQ' }).click();
  await expect(article(page)).toHaveAttribute('data-section', 'faq');
  await drawer(page).getByRole('button', { name: 'Close help' }).click();
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog).toHaveCount(0);
});

test('the help links of the configure page open their topics', async ({ machine, page }) => {
  machine.healthy();
  await page.goto(await machine.start());
  await page.getByRole('button', { name: 'Start checks' }).click();
  await expect(page.getByRole('button', { name: /Next/ })).toBeEnabled();
  await page.getByRole('button', { name: /Next/ }).click();
  await passInstallStep(page);
  await expect(page.locator('.app-main').getByRole('heading', { name: 'Configure the service gateway in CC Switch' })).toBeVisible();

  await page.locator('.app-main').getByRole('button', { name: 'Why is this needed?' }).click();
  await expect(article(page)).toHaveAttribute('data-section', 'verify');
  await page.locator('.app-main').getByRole('button', { name: 'What does this do?' }).first().click();
  await expect(article(page)).toHaveAttribute('data-section', 'one-click');
  // Opened from the header on this page, help keeps the topic last shown.
  await drawer(page).getByRole('button', { name: 'Close help' }).click();
  await headerHelp(page).click();
  await expect(article(page)).toHaveAttribute('data-section', 'one-click');
});

/** Answers every page fetch with `markdown`, as a hostile documentation site would; other calls pass. */
async function serveEveryPageAs(page: Page, markdown: string) {
  await page.route('**/invoke', async (route) => {
    const call = route.request().postDataJSON() as { name?: string; args?: { id?: string; lang?: string } } | null;
    if (call?.name !== 'fetch_doc_page') return route.continue();
    const value = { id: call.args?.id, title: 'Hostile page', lang: call.args?.lang, markdown, source: 'remote', fetchedAt: '2026-01-01T00:00:00Z' };
    await route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: true, value }) });
  });
}

for (const hostile of HOSTILE_PAGES) {
  test(`a help page of ${hostile.name} is refused; the wizard keeps its step and answers`, async ({ machine, page }) => {
    const failures: Error[] = [];
    page.on('pageerror', (error) => failures.push(error));
    await serveEveryPageAs(page, hostile.markdown);
    machine.healthy();
    await page.goto(await machine.start());
    // An answer given before help is opened.
    await page.getByLabel('Claude Code').uncheck();
    await startChecksAt(page);

    await headerHelp(page).click();
    const refusal = article(page).locator('.doc-refused');
    await expect(refusal).toContainText('This help page cannot be shown safely');
    await expect(refusal).toHaveAttribute('data-problem', hostile.problem);
    await expect(article(page).locator('.doc-body')).toHaveCount(0);
    await expect(page.locator('.app-main').getByRole('heading', { name: 'Environment check', level: 1 })).toBeVisible();

    await refusal.getByRole('button', { name: 'Show all help topics' }).click();
    await expect(tree(page).getByRole('button', { name: 'Environment check' })).toBeFocused();
    await page.locator('.app-main').getByRole('button', { name: 'Back' }).click();
    await expect(page.getByLabel('Claude Code')).not.toBeChecked();
    await expect(page.getByLabel('Codex CLI')).toBeChecked();
    expect(failures.map((e) => e.message)).toEqual([]);
  });
}

test('the drawer opens to the rendered overview, closes, and renders every built-in page', async ({ machine, page }) => {
  machine.healthy();
  await page.goto(await machine.start());
  await headerHelp(page).click();
  await expect(article(page)).toHaveAttribute('data-section', 'overview');
  await expect(article(page).locator('.doc-body')).toBeVisible();
  await headerHelp(page).click();
  await expect(drawer(page)).toHaveCount(0);

  await headerHelp(page).click();
  for (const section of builtInSections('en')) {
    await tree(page).getByRole('button', { name: section.title, exact: true }).click();
    await expect(article(page)).toHaveAttribute('data-section', section.id);
    await expect(article(page).locator('.doc-body')).toBeVisible();
    await expect(article(page).locator('.doc-refused')).toHaveCount(0);
  }
});

interface IndexSection {
  readonly id: string;
  readonly title: string;
  readonly children?: readonly IndexSection[];
}

/** The built-in index's sections in tree order. */
function builtInSections(lang: string): IndexSection[] {
  const index = JSON.parse(fs.readFileSync(`${BUILT_IN}/${lang}/index.json`, 'utf8')) as { sections: IndexSection[] };
  const walk = (list: readonly IndexSection[]): IndexSection[] => list.flatMap((s) => [s, ...walk(s.children ?? [])]);
  return walk(index.sections);
}
