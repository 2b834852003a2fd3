import { defineConfig } from '@playwright/test';

// End-to-end tests drive Debian's Chromium against the real backend's browser
// bridge (see e2e/fixtures.ts); no browser is downloaded.
export default defineConfig({
  testDir: './e2e',
  // The walk of the Windows program under Wine has its own configuration (playwright.windows.config.ts).
  testIgnore: 'windows/**',
  timeout: 60_000,
  expect: { timeout: 15_000 },
  fullyParallel: false,
  workers: 1,
  reporter: [['list']],
  use: {
    headless: true,
    launchOptions: {
      executablePath: process.env.QV_CHROMIUM ?? '/usr/bin/chromium',
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
      ],
    },
  },
});
