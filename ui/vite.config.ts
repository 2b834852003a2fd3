import { defineConfig } from 'vitest/config';
import { firstPaintLanguage } from './scripts/first-paint.mjs';

/** The help documents shipped with the program; the tests read them (`@builtin-docs/*`). */
const BUILT_IN_DOCS = decodeURIComponent(new URL('../resources/docs', import.meta.url).pathname);

export default defineConfig({
  // The backend serves the built files from its own scheme, so asset paths stay relative.
  base: './',
  plugins: [firstPaintLanguage()],
  resolve: { alias: { '@builtin-docs': BUILT_IN_DOCS } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
