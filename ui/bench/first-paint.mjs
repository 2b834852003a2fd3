// First contentful paint of the browser bridge in Debian's Chromium: starts
// `quillmarsh-onboarding serve` in a throw-away home, loads the page RUNS times in
// fresh browser contexts (empty cache) and once more in a warm one, and prints
// the figures. Usage: node bench/first-paint.mjs [RUNS]   (from ui/, after a build)
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';

const here = path.dirname(fileURLToPath(import.meta.url));
const binary = process.env.QV_BINARY ?? path.resolve(here, '../../build/quillmarsh-onboarding');
const runs = Number(process.argv[2] ?? 15);

const home = mkdtempSync(path.join(tmpdir(), 'qv-paint-'));
const backend = spawn(binary, ['serve', '--port', '0'], {
  env: { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: `${home}/.config`, XDG_CACHE_HOME: `${home}/.cache`, XDG_DATA_HOME: `${home}/.local/share` },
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

async function paint(page) {
  await page.goto(url, { waitUntil: 'load' });
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const done = () => {
          const entry = performance.getEntriesByName('first-contentful-paint')[0];
          if (!entry) return false;
          const bytes = performance
            .getEntriesByType('resource')
            .concat(performance.getEntriesByType('navigation'))
            .reduce((sum, e) => sum + (e.transferSize ?? 0), 0);
          resolve({ fcp: entry.startTime, bytes });
          return true;
        };
        if (!done()) new PerformanceObserver(() => done()).observe({ type: 'paint', buffered: true });
      }),
  );
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted[sorted.length - 1] };
};

const cold = [];
let coldBytes = 0;
for (let i = 0; i < runs; i++) {
  const context = await browser.newContext();
  const result = await paint(await context.newPage());
  cold.push(result.fcp);
  coldBytes = result.bytes;
  await context.close();
}
const context = await browser.newContext();
const page = await context.newPage();
await paint(page);
const warm = [];
for (let i = 0; i < runs; i++) warm.push((await paint(page)).fcp);
await browser.close();
backend.kill('SIGTERM');
rmSync(home, { recursive: true, force: true });

const show = (name, s) => console.log(`${name}: median ${s.median.toFixed(0)} ms (min ${s.min.toFixed(0)}, max ${s.max.toFixed(0)})`);
console.log(`first contentful paint over ${runs} loads of ${url.replace(/token=[0-9a-f]+/, 'token=…')}`);
show('empty cache', stats(cold));
show('warm cache ', stats(warm));
console.log(`bytes transferred on an empty cache: ${coldBytes}`);
