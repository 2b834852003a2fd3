import { configDefaults, defineConfig, mergeConfig } from 'vitest/config';
import base from './vite.config';

// The interface's tests as the mutation run uses them: all but the command-name test, which
// asks the built backend for its names. The mutation check must not wait for a C++ build, and
// that test exercises no code the run mutates.
//
// The run works on a copy of ui/ in .stryker-tmp/sandbox-*/, so the built-in help documents are
// three folders up from this file there.
export default mergeConfig(
  base,
  defineConfig({
    resolve: { alias: { '@builtin-docs': decodeURIComponent(new URL('../../../resources/docs', import.meta.url).pathname) } },
    test: { exclude: [...configDefaults.exclude, 'src/lib/commands.test.ts'] },
  }),
);
