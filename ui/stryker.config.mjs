// @ts-check
// Mutation check of the interface's guards: `npm run mutation`.
//
// By default it mutates the modules that keep keys, addresses, downloaded files and help pages
// in check. On this project's two-core machine the wider scope (all of src/lib and every page
// controller, rules and model module, about 2,800 mutants) was projected at well over two hours,
// against some forty minutes for the guards; QV_MUTATION_SCOPE=all runs the wider scope.
import process from 'node:process';

const guards = [
  'src/lib/mask.ts', // how a key is shown masked
  'src/lib/errors.ts', // what of a failure reaches the screen
  'src/lib/install.ts', // which failure is the user's own cancel
  'src/pages/configure/rules.ts', // the key in templates, previews and requests
  'src/pages/verify/rules.ts', // unencrypted gateway addresses, when Finish leads on
  'src/pages/verify/controller.ts', // the key leaves the page with one request only
  'src/pages/install/installer.ts', // a file that failed verification is never opened or run
  'src/help/rules.ts', // which link and image addresses a help page may use
  'src/help/shape.ts', // which help pages reach the Markdown renderer
];

const everything = [
  'src/lib/**/*.ts',
  'src/pages/**/controller.ts',
  'src/pages/**/rules.ts',
  'src/pages/**/model.ts',
  'src/help/rules.ts',
  'src/help/shape.ts',
  '!src/**/*.test.ts',
  '!src/**/*.fixture.ts',
];

/** @type {import('@stryker-mutator/api/core').PartialStrykerOptions} */
const config = {
  testRunner: 'vitest',
  vitest: { configFile: 'vitest.stryker.config.ts' },
  plugins: ['@stryker-mutator/vitest-runner'],
  mutate: process.env.QV_MUTATION_SCOPE === 'all' ? everything : guards,
  coverageAnalysis: 'perTest',
  // Two cores, shared with other work.
  concurrency: 2,
  // Reruns only what changed since the last run; the file lives in reports/, outside git.
  incremental: true,
  incrementalFile: 'reports/stryker-incremental.json',
  reporters: ['clear-text', 'progress', 'html', 'json'],
  htmlReporter: { fileName: 'reports/mutation/mutation.html' },
  jsonReporter: { fileName: 'reports/mutation/mutation.json' },
  // The guards' score after their tests were written was 83.2 % (975 killed, 16 timed out, 163
  // survived, 37 without coverage, of 1,191); the run fails below 80 so a weakened test shows.
  thresholds: { high: 85, low: 70, break: 80 },
};
export default config;
