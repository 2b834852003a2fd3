// Node-side helpers of the command-name test (the interface's tests run without Node's types).
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const UI_ROOT = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');

/** The names the built backend registers (`quillmarsh-onboarding invoke --list`). */
export function registeredNames() {
  const backend = process.env.QUILLMARSH_BIN ?? resolve(UI_ROOT, '../build/quillmarsh-onboarding');
  if (!existsSync(backend)) throw new Error(`no backend at ${backend}: run scripts/build first`);
  return execFileSync(backend, ['invoke', '--list'], { encoding: 'utf8' })
    .split('\n')
    .filter((line) => line !== '');
}

function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.(test|fixture)\.tsx?$/.test(name) ? [path] : [];
  });
}

/** Source files (tests aside) that take the untyped `invoke` from the transport, relative to src/. */
export function untypedCallers(allowed) {
  const src = resolve(UI_ROOT, 'src');
  const importsInvoke = /import\s*\{[^}]*\binvoke\b[^}]*\}\s*from\s*'[^']*transport'/;
  return sourceFiles(src)
    .map((path) => relative(src, path))
    .filter((path) => !allowed.includes(path))
    .filter((path) => importsInvoke.test(readFileSync(join(src, path), 'utf8')));
}
