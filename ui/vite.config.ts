import { defineConfig } from 'vitest/config';

export default defineConfig({
  // The backend serves the built files from its own scheme, so asset paths stay relative.
  base: './',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
  },
});
