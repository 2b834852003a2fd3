// lib/ is the bottom layer of the interface: the transport, the typed commands and the wire
// records. It imports its own modules and packages only, never the pages, components, help,
// frame, stores or catalogue that build on it.
import { describe, expect, it } from 'vitest';

const SOURCES = import.meta.glob<string>(['./*.ts', './*.tsx', '!./*.test.*', '!./*.fixture.*'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

/** Every module specifier of a source: `import … from`, `export … from`, `import '…'` and `import('…')`. */
const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"]([^'"]+)['"]/g;

/** `../pages/…`, `../i18n` and the like: any path that leaves lib/. */
const leavesLib = (specifier: string) => specifier.startsWith('../');

function wrongWayImports(sources: Readonly<Record<string, string>>): string[] {
  return Object.entries(sources).flatMap(([file, text]) =>
    [...text.matchAll(SPECIFIER)].map((match) => match[1]).filter(leavesLib).map((specifier) => `${file} → ${specifier}`),
  );
}

describe('lib/ layering', () => {
  it('reads the sources of lib/', () => {
    expect(Object.keys(SOURCES)).toEqual(expect.arrayContaining(['./commands.ts', './transport.ts', './types.ts']));
    expect(Object.keys(SOURCES).filter((file) => /\.(test|fixture)\./.test(file))).toEqual([]);
  });

  it('no module of lib/ imports from the folders above it', () => {
    expect(wrongWayImports(SOURCES)).toEqual([]);
  });

  it('finds every form of import that leaves lib/', () => {
    const found = wrongWayImports({
      'a.ts': [
        "import type { InstallPlan } from '../pages/install/model';",
        "import { t } from \"../i18n\";",
        "export { Button } from '../components/Button';",
        "import '../app/App';",
        "const help = await import('../help/rules');",
        "import { call } from './commands';",
        "import { useState } from 'react';",
      ].join('\n'),
    });
    expect(found).toEqual([
      'a.ts → ../pages/install/model',
      'a.ts → ../i18n',
      'a.ts → ../components/Button',
      'a.ts → ../app/App',
      'a.ts → ../help/rules',
    ]);
  });
});
