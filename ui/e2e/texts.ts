// The interface's own texts for a test: role names and expected sentences come from the
// catalogue in the language the walk runs in, so one fixture serves the English and the Chinese
// walk. The catalogue's JSON files are read here directly: its module imports them in a way only
// the bundler understands.
import * as fs from 'node:fs';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';

import { interpolate } from '../src/i18n/interpolate';

export type Language = 'en' | 'zh-CN';
export type Texts = (key: string, values?: Readonly<Record<string, unknown>>) => string;

const LOCALES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/i18n/locales');
const cache = new Map<string, unknown>();

function tree(language: Language, namespace: string): unknown {
  const file = path.join(LOCALES, language, `${namespace}.json`);
  if (!cache.has(file)) cache.set(file, fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : {});
  return cache.get(file);
}

/** `ns:dotted.path` (namespace `common` when none), as the interface's `t` takes it; a missing key fails the test. */
export function textsIn(language: Language): Texts {
  return (key, values) => {
    const [namespace, dotted] = key.includes(':') ? key.split(':', 2) : ['common', key];
    const text = dotted.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], tree(language, namespace));
    if (typeof text !== 'string') throw new Error(`no text ${key} in ${language}`);
    return interpolate(text, values);
  };
}
