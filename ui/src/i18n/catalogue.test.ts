import { describe, expect, it } from 'vitest';
import { LANGUAGES, NAMESPACES, resources, type Language, type MessageTree } from './catalogue';
import { FIXED_EN, FIXED_ZH_CN } from './fixedTexts.fixture';
import { createTranslator } from './translator';

/** Every leaf of a namespace as [key, value]; values that are not texts are kept so tests can reject them. */
function leaves(tree: MessageTree | undefined, prefix = ''): Array<[string, unknown]> {
  return Object.entries(tree ?? {}).flatMap(([segment, value]) => {
    const key = prefix ? `${prefix}.${segment}` : segment;
    return value !== null && typeof value === 'object' ? leaves(value as MessageTree, key) : [[key, value]];
  });
}

function allTexts(language: Language): Array<[string, string]> {
  return NAMESPACES.flatMap((ns) =>
    leaves(resources[language]?.[ns]).map(([key, value]): [string, string] => [`${ns}:${key}`, String(value)]),
  );
}

const placeholdersOf = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe('catalogue structure', () => {
  it.each(NAMESPACES)('%s: both languages define the same keys with the same placeholders', (ns) => {
    const zh = new Map(leaves(resources['zh-CN']?.[ns]));
    const en = new Map(leaves(resources.en?.[ns]));
    expect([...en.keys()].sort()).toEqual([...zh.keys()].sort());
    for (const [key, zhText] of zh) {
      expect(placeholdersOf(String(en.get(key))), key).toEqual(placeholdersOf(String(zhText)));
    }
  });

  it('has the agreed number of keys per namespace', () => {
    const counts = Object.fromEntries(NAMESPACES.map((ns) => [ns, leaves(resources.en?.[ns]).length]));
    expect(counts).toEqual({ common: 253, checks: 96, install: 195, guide: 195, verify: 118, diagnose: 164, help: 32 });
    expect(allTexts('zh-CN')).toHaveLength(1053);
  });

  it('uses placeholders in 192 keys, drawn from the agreed names', () => {
    const withPlaceholders = allTexts('en').filter(([, text]) => placeholdersOf(text).length > 0);
    expect(withPlaceholders).toHaveLength(192);
    const names = new Set(withPlaceholders.flatMap(([, text]) => placeholdersOf(text)));
    expect([...names].sort()).toEqual(
      [
        'asset', 'backup', 'build', 'code', 'command', 'contact', 'count', 'dataDir', 'dir', 'done', 'downloaded',
        'destination', 'duration', 'fail', 'label', 'left', 'length', 'location', 'message', 'minutes', 'model', 'model_hint', 'n', 'names',
        'pass', 'path', 'paths', 'program', 'protocol', 'query', 'ruleId', 'sha256', 'source', 'speed', 'status', 'step',
        'target', 'timeoutMs', 'todo', 'tool', 'toolId', 'total', 'url', 'version', 'warn', 'year',
        'address', 'binary', 'binDir', 'installDir', 'links', 'name', 'npmrc', 'prefix', 'previous', 'supported',
        'summary',
      ].sort(),
    );
  });
});

describe.each(LANGUAGES)('texts in %s', (language) => {
  const texts = allTexts(language);

  it('are non-empty strings', () => {
    const bad = NAMESPACES.flatMap((ns) =>
      leaves(resources[language]?.[ns]).filter(([, v]) => typeof v !== 'string' || v.trim() === ''),
    );
    expect(bad).toEqual([]);
  });

  it('contain no malformed placeholder', () => {
    const bad = texts.filter(([, text]) => /[{}]/.test(text.replace(/\{\{\w+\}\}/g, '')));
    expect(bad).toEqual([]);
  });

  it('use the typographic quotes of the language', () => {
    const foreignQuotes = language === 'en' ? /[「」]/ : /[“”]/;
    // Straight double quotes belong only in commands the user copies.
    const commands = new Set(['install:common.requiresAdmin.prefixCommandWindows']);
    const bad = texts.filter(([key, text]) => foreignQuotes.test(text) || (text.includes('"') && !commands.has(key)));
    expect(bad).toEqual([]);
  });

  it('write instructions as numbered lines, one step a line', () => {
    const instructions = texts.filter(([key]) => key.includes('.instructions.'));
    expect(instructions.length).toBeGreaterThanOrEqual(8);
    for (const [key, text] of instructions) {
      const numbers = text.split('\n').map((line) => Number(/^(\d+)\. \S/.exec(line)?.[1]));
      expect(numbers, key).toEqual(numbers.map((_, i) => i + 1));
      expect(numbers.length, key).toBeGreaterThan(1);
    }
  });
});

describe('fixed wording', () => {
  it.each([
    ['en', FIXED_EN],
    ['zh-CN', FIXED_ZH_CN],
  ] as const)('appears verbatim in %s', (language, fixed) => {
    const { t } = createTranslator(resources, language);
    const mismatches = fixed.filter(([key, text]) => t(key) !== text).map(([key, text]) => [key, text, t(key)]);
    expect(fixed.length).toBeGreaterThan(50);
    expect(mismatches).toEqual([]);
  });
});
