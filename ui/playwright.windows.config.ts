import { defineConfig } from '@playwright/test';

import base from './playwright.config';

// The Windows program, cross-built into build-windows/, walked under Wine in Chinese: Debian's
// Chromium drives the exe's browser bridge. One Wine prefix for the run (made by the global
// set-up, removed after it), never the build's own or the user's.
export default defineConfig({
  ...base,
  testDir: './e2e/windows',
  testIgnore: [],
  globalSetup: './e2e/windows/wine.setup.ts',
  // Every program the Windows build starts (cmd.exe for a .cmd, reg.exe) is a Wine process.
  timeout: 150_000,
  expect: { timeout: 30_000 },
  use: { ...base.use, locale: 'zh-CN' },
});
