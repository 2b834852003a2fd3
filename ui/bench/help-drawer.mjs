// The help drawer in Debian's Chromium: time from a click on Help until the page's document is
// in the DOM and until the next frame is painted, first with the index and page still to fetch,
// then RUNS more times; and the time to switch to the largest built-in page with its text at hand.
// Starts `quillmarsh-onboarding serve` in a throw-away home whose preset names no documentation
// site (the built-in copies, nothing leaves the machine) and prints the figures.
// Usage: node bench/help-drawer.mjs [RUNS]   (from ui/, with the built backend)
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = process.env.QV_BINARY ?? path.resolve(here, '../../build/quillmarsh-onboarding');
const builtIn = path.resolve(here, '../../resources/docs');
const runs = Number(process.argv[2] ?? 15);

const home = mkdtempSync(path.join(tmpdir(), 'qv-help-'));
const configDir = path.join(home, '.config/com.quillmarsh.vidodivazu');
mkdirSync(configDir, { recursive: true });
writeFileSync(path.join(configDir, 'app-config.json'), JSON.stringify({ docs: { baseUrl: '', indexPath: 'index.json', cacheTtlSeconds: 3600 } }));

const backend = spawn(binary, ['serve', '--port', '0'], {
  env: { PATH: process.env.PATH, HOME: home, LANG: 'en_US.UTF-8', XDG_CONFIG_HOME: `${home}/.config`, XDG_CACHE_HOME: `${home}/.cache`, XDG_DATA_HOME: `${home}/.local/share` },
  stdio: ['ignore', 'pipe', 'pipe'],
});
const url = await new Promise((resolve, reject) => {
  let seen = '';
  const look = (chunk) => {
    seen += chunk;
    const match = seen.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
    if (match) resolve(match[0]);
  };
  backend.stdout.on('data', look);
  backend.stderr.on('data', look);
  backend.on('exit', () => reject(new Error(`serve ended early: ${seen}`)));
});

const browser = await chromium.launch({
  executablePath: process.env.QV_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
const page = await browser.newPage();
await page.goto(url);
const help = '.app-header button[aria-pressed]';
await page.locator(help).waitFor();

// Time from a click until the DOM shows `wanted`, and until the next frame is painted.
const timeUntil = (clickSelector, wanted) =>
  page.evaluate(
    ([click, selector]) =>
      new Promise((resolve) => {
        const start = performance.now();
        const done = () => {
          const shown = performance.now() - start;
          requestAnimationFrame(() => setTimeout(() => resolve([shown, performance.now() - start])));
        };
        const observer = new MutationObserver(() => {
          if (document.querySelector(selector)) {
            observer.disconnect();
            done();
          }
        });
        observer.observe(document.body, { childList: true, subtree: true, attributes: true });
        document.querySelector(click).click();
      }),
    [clickSelector, wanted],
  );

const summary = (name, measured) => {
  const sorted = (i) => measured.map((r) => r[i]).sort((a, b) => a - b);
  const median = (i) => sorted(i)[Math.floor(measured.length / 2)].toFixed(1);
  return `${name}: median ${median(0)} ms in the DOM, ${median(1)} ms painted; best ${sorted(0)[0].toFixed(1)} ms (${measured.length} runs)`;
};

const drawer = page.locator('aside.help-drawer');
const rendered = '.help-article[data-section="overview"] .doc-body';
const cold = await timeUntil(help, rendered);
const figures = [`drawer open to rendered page, first time (index and page fetched): ${cold[0].toFixed(1)} ms in the DOM, ${cold[1].toFixed(1)} ms painted`];
const warm = [];
for (let i = 0; i < runs; i++) {
  await page.locator(help).click();
  await drawer.waitFor({ state: 'detached' });
  warm.push(await timeUntil(help, rendered));
}
figures.push(summary('drawer open to rendered page, again', warm));

// Load the largest page once, then time switching to it with its text at hand.
const pages = readdirSync(`${builtIn}/en`).filter((f) => f.endsWith('.md'));
const largestFile = pages.sort((a, b) => statSync(`${builtIn}/en/${b}`).size - statSync(`${builtIn}/en/${a}`).size)[0];
const largest = largestFile.replace(/\.md$/, '');
const index = JSON.parse(readFileSync(`${builtIn}/en/index.json`, 'utf8'));
const title = index.sections.find((s) => s.id === largest).title;
await drawer.locator('.help-tree-item', { hasText: title }).click();
await page.locator(`.help-article[data-section="${largest}"] .doc-body`).waitFor();
const titles = await drawer.locator('.help-tree-item').allTextContents();
const largestItem = `.help-tree li:nth-of-type(${titles.indexOf(title) + 1}) > .help-tree-item`;
const renders = [];
for (let i = 0; i < runs; i++) {
  await drawer.locator('.help-tree-item').first().click();
  await page.locator('.help-article[data-section="overview"] .doc-body').waitFor();
  renders.push(await timeUntil(largestItem, `.help-article[data-section="${largest}"] .doc-body`));
}
figures.push(summary(`rendering the largest built-in page (${largest}, ${statSync(`${builtIn}/en/${largestFile}`).size} bytes)`, renders));
figures.push(`load average while measuring: ${loadavg().map((l) => l.toFixed(2)).join(' ')} on ${cpus().length} cores`);

await browser.close();
backend.kill('SIGTERM');
rmSync(home, { recursive: true, force: true });
console.log(figures.join('\n'));
