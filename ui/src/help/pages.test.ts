// The built-in help pages against the interface: the labels they quote must be the interface's
// own texts, every page the interface opens must exist in both languages, and the two languages
// must stay line for line.
import { describe, expect, it } from 'vitest';
import { LANGUAGES, NAMESPACES, resources, type Language, type MessageTree } from '../i18n/catalogue';
import { isStepId } from '../lib/steps';
import { DIAGNOSIS_HELP_PAGES, diagnosisHelpPage } from '../lib/diagnoses';

interface IndexEntry {
  readonly id: string;
  readonly path: string;
  readonly wizardStep: string | null;
  readonly children?: readonly IndexEntry[];
}

const PAGE_FILES = import.meta.glob<string>('@builtin-docs/*/*.md', { query: '?raw', import: 'default', eager: true });
const INDEX_FILES = import.meta.glob<{ sections: readonly IndexEntry[] }>('@builtin-docs/*/index.json', {
  import: 'default',
  eager: true,
});
const SOURCE_FILES = import.meta.glob<string>(['../**/*.ts', '../**/*.tsx', '!../**/*.test.ts', '!../**/*.test.tsx'], {
  query: '?raw',
  import: 'default',
  eager: true,
});

/** "<lang>/<file>" → content. */
function byLanguage<T>(files: Record<string, T>): Map<string, T> {
  return new Map(
    Object.entries(files).map(([address, content]) => {
      const [, lang, file] = /([^/]+)\/([^/]+)$/.exec(address) ?? [];
      return [`${lang}/${file}`, content];
    }),
  );
}
const PAGES = byLanguage(PAGE_FILES);
const INDEXES = byLanguage(INDEX_FILES);

function pagesOf(language: Language): Array<[string, string]> {
  return [...PAGES].filter(([key]) => key.startsWith(`${language}/`)).map(([key, text]) => [key.slice(language.length + 1), text]);
}

function entriesOf(language: Language): IndexEntry[] {
  const out: IndexEntry[] = [];
  const walk = (list: readonly IndexEntry[]) => list.forEach((entry) => (out.push(entry), walk(entry.children ?? [])));
  walk(INDEXES.get(`${language}/index.json`)?.sections ?? []);
  return out;
}

// ---- quoted labels ------------------------------------------------------------------------
// English pages quote the interface's labels in bold, Chinese pages in 「」. A bold span that
// ends a sentence or a lead-in (".", ":", "?") is emphasis, not a label. A quoted text counts when
// it is a whole catalogue text; "…" stands for left-out words or a value filled in at run time,
// and a quote that does not start with "…" must match from the text's start.

const QUOTE: Readonly<Record<Language, RegExp>> = { en: /\*\*(.+?)\*\*/g, 'zh-CN': /「([^」]+)」/g };
const LEAD_IN = /[.:?]["”]?$/;
const ELLIPSIS = /…+|\.\.\./;

/**
 * Quoted texts that belong to other programs, which the pages walk the user through. Each entry
 * must still be quoted somewhere, so the list cannot outlive its use.
 */
const OTHER_PROGRAMS: Readonly<Record<Language, readonly string[]>> = {
  en: [
    // CC Switch's provider form
    '+', 'API Key', 'Base URL', 'Enable', 'Save',
    // Windows: SmartScreen and the environment-variable dialog
    'More info', 'Run anyway', 'Path',
    // macOS: Gatekeeper and the Finder
    'Open Anyway', 'Applications',
  ],
  'zh-CN': [
    // CC Switch's provider form
    '+', 'API Key', '启用', '保存',
    // Windows: SmartScreen, the environment-variable dialog, Settings and the Store's region
    'Windows 已保护你的电脑', '更多信息', '仍要运行', '编辑账户的环境变量', '编辑', '设置 › 应用', '国家或地区',
    // macOS: Gatekeeper in macOS 13+ and in macOS 12, and the Finder
    '系统设置 › 隐私与安全性', '系统偏好设置 › 安全性与隐私 › 通用', '仍要打开', '应用程序',
    // a Linux file manager's file properties
    '属性', '权限', '允许作为程序执行文件',
    // Codex CLI's own sign-in prompt
    'Sign in with ChatGPT',
  ],
};

const normalise = (text: string) => text.replace(/\*\*/g, '').replace(/[‘’]/g, "'").replace(/\s+/g, ' ').trim();
const withoutEnd = (text: string) => text.replace(/[\s.。:：]+$/u, '');

function catalogueTexts(language: Language): string[] {
  const out: string[] = [];
  const walk = (tree: MessageTree | undefined) =>
    Object.values(tree ?? {}).forEach((value) => (typeof value === 'string' ? out.push(value) : walk(value)));
  NAMESPACES.forEach((ns) => walk(resources[language]?.[ns]));
  return out.map((text) => normalise(text.replace(/\{\{\w+\}\}/g, ' ')));
}

function quotedIn(language: Language, markdown: string): string[] {
  const prose = markdown.replace(/^ *```[^\n]*\n[\s\S]*?^ *```/gm, '').replace(/`[^`\n]*`/g, '');
  return [...prose.matchAll(QUOTE[language])]
    .map((m) => normalise(m[1]))
    .filter((text) => language !== 'en' || !LEAD_IN.test(text));
}

function isCatalogueText(quote: string, texts: readonly string[]): boolean {
  if (!ELLIPSIS.test(quote)) return texts.some((text) => withoutEnd(text) === withoutEnd(quote));
  const pieces = quote.split(ELLIPSIS).map((piece) => piece.trim()).filter(Boolean);
  const fromStart = !/^(…|\.\.\.)/.test(quote);
  return texts.some((text) => {
    let at = 0;
    return pieces.every((piece, i) => {
      const found = text.indexOf(piece, at);
      at = found + piece.length;
      return found >= 0 && !(i === 0 && fromStart && found !== 0);
    });
  });
}

describe.each(LANGUAGES)('labels quoted in the %s pages', (language) => {
  const texts = catalogueTexts(language);
  const pages = pagesOf(language);

  it('are texts of the interface', () => {
    const others = new Set(OTHER_PROGRAMS[language]);
    const unknown = pages.flatMap(([file, markdown]) =>
      quotedIn(language, markdown)
        .filter((quote) => !others.has(quote) && !isCatalogueText(quote, texts))
        .map((quote) => `${file}: ${quote}`),
    );
    expect(pages.length).toBeGreaterThan(10);
    expect(unknown).toEqual([]);
  });

  it('name other programs only where a page still does', () => {
    const quoted = new Set(pages.flatMap(([, markdown]) => quotedIn(language, markdown)));
    expect(OTHER_PROGRAMS[language].filter((text) => !quoted.has(text))).toEqual([]);
  });
});

describe('the quote rule', () => {
  const texts = ['Fix PATH now', 'Export report…', '{{tool}} is installed at {{path}}, but a new terminal cannot find it.', '已清除：{{names}}']
    .map((text) => normalise(text.replace(/\{\{\w+\}\}/g, ' ')));
  it.each([
    ['a whole text', 'Fix PATH now', true],
    ['a renamed label', 'Repair PATH now', false],
    ['part of a label', 'Fix PATH', false],
    ['a label ending in an ellipsis', 'Export report…', true],
    ['left-out words', '… is installed at …, but a new terminal cannot find it', true],
    ['left-out words in the wrong order', '… but a new terminal cannot find it … is installed at', false],
    ['a message quoted from its middle without an ellipsis', 'is installed at', false],
    ['a label before its filled-in value', '已清除', true],
  ])('%s', (_name, quote, expected) => {
    expect(isCatalogueText(normalise(quote), texts)).toBe(expected);
  });

  it('skips code, and bold lead-ins in English', () => {
    const markdown = '**Undo:** `**Fix**` and **Why?**\n```sh\n**Run**\n```\n**Fix PATH now**';
    expect(quotedIn('en', markdown)).toEqual(['Fix PATH now']);
  });
});

// ---- page ids -----------------------------------------------------------------------------

/** The page each diagnosis card opens, by diagnosis code, and the shared one. */
const DIAGNOSIS_PAGES: Readonly<Record<string, string>> = { ...DIAGNOSIS_HELP_PAGES, other: diagnosisHelpPage('other') };

/** Page ids written into the interface: `sectionId="…"`, `openHelp('…')` and the like. */
const OPENED_BY = [
  /\b(?:sectionId|helpSectionId|helpSection|helpPage|helpPageId)\s*[=:]\s*\{?\s*['"`]([\w-]+)['"`]/g,
  /\bopenHelp\(\s*['"`]([\w-]+)['"`]/g,
];

describe('help pages the interface opens', () => {
  const fromSource = Object.entries(SOURCE_FILES).flatMap(([file, source]) =>
    OPENED_BY.flatMap((pattern) => [...source.matchAll(pattern)].map((m) => [file, m[1]] as const)),
  );
  const opened = [...fromSource, ...Object.entries(DIAGNOSIS_PAGES)];

  it.each(LANGUAGES)('exist in the %s index', (language) => {
    const ids = new Set(entriesOf(language).map((entry) => entry.id));
    expect(fromSource.length).toBeGreaterThan(5);
    expect(opened.filter(([, id]) => !ids.has(id))).toEqual([]);
  });
});

// ---- both languages -----------------------------------------------------------------------

/** What a line is, as far as the page's structure goes. */
function lineKind(line: string): string {
  if (line.trim() === '') return 'blank';
  const heading = /^(#+) /.exec(line);
  if (heading) return `heading ${heading[1].length}`;
  const item = /^( *)(?:[-*]|(\d+)\.) /.exec(line);
  if (item) return `item ${item[1].length} ${item[2] ?? '-'}`;
  if (/^ *(```|~~~)/.test(line)) return 'fence';
  if (line.startsWith('|')) return `table ${line.split('|').length}`;
  return 'text';
}

describe('both languages', () => {
  const [first, second] = LANGUAGES;

  it('list the same pages in the same order, with the same steps', () => {
    const shape = (language: Language) => entriesOf(language).map(({ id, path, wizardStep }) => ({ id, path, wizardStep }));
    expect(shape(first).length).toBeGreaterThanOrEqual(16);
    expect(shape(first)).toEqual(shape(second));
  });

  it.each(LANGUAGES)('%s: every listed page is there and every page is listed', (language) => {
    const listed = entriesOf(language).map((entry) => entry.path).sort();
    expect(pagesOf(language).map(([file]) => file).sort()).toEqual(listed);
  });

  it('keep every page line for line, with the same kind of line', () => {
    const differing = pagesOf(first).flatMap(([file, text]) => {
      const other = PAGES.get(`${second}/${file}`) ?? '';
      const [a, b] = [text.split('\n'), other.split('\n')];
      if (a.length !== b.length) return [`${file}: ${a.length} lines against ${b.length}`];
      const at = a.findIndex((line, i) => lineKind(line) !== lineKind(b[i]));
      return at < 0 ? [] : [`${file}:${at + 1}: ${lineKind(a[at])} against ${lineKind(b[at])}`];
    });
    expect(differing).toEqual([]);
  });

  it.each(LANGUAGES)('%s: links between pages lead to listed pages and steps', (language) => {
    const paths = new Set(entriesOf(language).map((entry) => entry.path));
    const broken = pagesOf(language).flatMap(([file, markdown]) =>
      [...markdown.matchAll(/\]\(([^)\s]+)\)/g)]
        .map((m) => m[1])
        .filter((target) => {
          const step = /^wizard:\/\/(.+)$/.exec(target);
          if (step) return !isStepId(step[1]);
          return !/^https?:/.test(target) && !paths.has(target.split('#')[0]);
        })
        .map((target) => `${file}: ${target}`),
    );
    expect(broken).toEqual([]);
  });
});
