// From starting the program to its welcome page painted, Linux program against the
// Windows program under Wine, side by side in one run (this machine is noisy: read the
// ratio). Each run starts `serve` afresh in a throw-away home, opens the printed address
// in a fresh Chromium page and waits for the welcome page's Start button; Edge is not in
// Wine, so Chromium stands in for the app window on both sides.
// Usage (from ui/, after scripts/build and scripts/windows/build): node bench/start-to-welcome.mjs [RUNS]
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from '@playwright/test';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const runs = Number(process.argv[2] ?? 7);
const wineEnv = `source '${root}/scripts/windows/wine-env' >/dev/null`;

const programs = {
  linux: (home) => ({
    command: path.join(root, 'build/quillmarsh-onboarding'),
    args: ['serve', '--port', '0'],
    env: { PATH: process.env.PATH, HOME: home, XDG_CONFIG_HOME: `${home}/.config`, XDG_CACHE_HOME: `${home}/.cache`, XDG_DATA_HOME: `${home}/.local/share` },
  }),
  // The Wine server is kept running by wine-env, as on a machine that has been on for a while.
  windows: (home) => ({
    command: 'bash',
    args: ['-c', `${wineEnv}; exec wine '${root}/build-windows/quillmarsh-onboarding.exe' serve --port 0`],
    env: { ...process.env, USERPROFILE: home },
  }),
};

function addressOf(child) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const look = (chunk) => {
      seen += chunk;
      const match = seen.match(/http:\/\/127\.0\.0\.1:\d+\/\S*/);
      if (match) resolve(match[0]);
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.on('exit', () => reject(new Error(`serve ended early: ${seen}`)));
  });
}

const browser = await chromium.launch({
  executablePath: process.env.QV_CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});

async function once(kind) {
  const home = mkdtempSync(path.join(tmpdir(), 'qv-start-'));
  const { command, args, env } = programs[kind](home);
  const context = await browser.newContext();
  const page = await context.newPage();
  const started = performance.now();
  const child = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    const url = await addressOf(child);
    const listening = performance.now() - started;
    await page.goto(url);
    await page.getByRole('button', { name: /Start checks|开始检查/ }).waitFor({ state: 'visible' });
    return { listening, painted: performance.now() - started };
  } finally {
    child.kill('SIGTERM');
    await new Promise((resolve) => (child.exitCode === null ? child.on('exit', resolve) : resolve()));
    await context.close();
    rmSync(home, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const results = { linux: [], windows: [] };
await once('windows'); // the Wine prefix and server warm up once, outside the figures
for (let i = 0; i < runs; i++) {
  for (const kind of ['linux', 'windows']) results[kind].push(await once(kind));
}
await browser.close();

for (const kind of ['linux', 'windows']) {
  const listening = median(results[kind].map((r) => r.listening));
  const painted = median(results[kind].map((r) => r.painted));
  console.log(`${kind.padEnd(8)} start → listening ${listening.toFixed(0)} ms, start → welcome painted ${painted.toFixed(0)} ms (median of ${runs})`);
}
const ratio = median(results.windows.map((r) => r.painted)) / median(results.linux.map((r) => r.painted));
console.log(`windows / linux (welcome painted): ${ratio.toFixed(2)}×`);
