import { describe, expect, it } from 'vitest';
import { HOSTILE_PAGES } from './hostilePages.fixture';
import { markdownShapeProblem, MAX_CONTAINER_DEPTH, MAX_DELIMITERS_PER_BLOCK, MAX_DOCUMENT_BYTES } from './shape';

// The documents shipped with the program, read at build time of the test.
const BUILT_IN = import.meta.glob<string>('@builtin-docs/*/*.md', { query: '?raw', import: 'default', eager: true });

const stars = (n: number) => '*'.repeat(n);

describe('help pages that would stop the renderer', () => {
  it.each(HOSTILE_PAGES)('$name', ({ markdown, problem }) => {
    expect(markdownShapeProblem(markdown)).toBe(problem);
  });

  it('uses the numbers the documentation service uses', () => {
    expect({ MAX_DOCUMENT_BYTES, MAX_CONTAINER_DEPTH, MAX_DELIMITERS_PER_BLOCK }).toEqual({
      MAX_DOCUMENT_BYTES: 524_288,
      MAX_CONTAINER_DEPTH: 16,
      MAX_DELIMITERS_PER_BLOCK: 1000,
    });
  });

  it('passes every built-in document', () => {
    expect(Object.keys(BUILT_IN).length).toBeGreaterThanOrEqual(20);
    const refused = Object.entries(BUILT_IN).filter(([, markdown]) => markdownShapeProblem(markdown) !== null);
    expect(refused.map(([file]) => file)).toEqual([]);
  });
});

describe('size', () => {
  it.each([
    ['the limit in ASCII', 'a'.repeat(MAX_DOCUMENT_BYTES), null],
    ['one byte over in ASCII', 'a'.repeat(MAX_DOCUMENT_BYTES + 1), 'too_large'],
    // Three bytes each: fewer characters than the limit, more bytes.
    ['one byte over in Chinese', '中'.repeat(174_763), 'too_large'],
    ['just under in Chinese', '中'.repeat(174_762), null],
    // Four bytes for a pair of UTF-16 units.
    ['the limit in emoji', '😀'.repeat(MAX_DOCUMENT_BYTES / 4), null],
    ['one emoji over', '😀'.repeat(MAX_DOCUMENT_BYTES / 4 + 1), 'too_large'],
    // A lone surrogate is written as U+FFFD, three bytes.
    ['lone surrogates over', '\ud800'.repeat(174_763), 'too_large'],
  ])('%s', (_name, markdown, problem) => {
    expect(markdownShapeProblem(markdown)).toBe(problem);
  });

  // Each kind of character at the edges of its UTF-8 width, filled up with ASCII to the limit.
  it.each([
    ['\u007f', 1],
    ['\u0080', 2],
    ['\u07ff', 2],
    ['\u0800', 3],
    ['\ud7ff', 3],
    ['\ud800\udc00', 4],
    ['\udbff\udfff', 4],
    ['\ud800\ud800', 6], // two lone high surrogates
    ['\udc00', 3], // a lone low surrogate
    ['\ue000', 3],
    ['\uffff', 3],
  ])('%j counts %i bytes', (unit, bytes) => {
    const count = Math.floor((MAX_DOCUMENT_BYTES - 10) / bytes);
    const full = unit.repeat(count) + 'a'.repeat(MAX_DOCUMENT_BYTES - count * bytes);
    expect(markdownShapeProblem(full)).toBeNull();
    expect(markdownShapeProblem(`${full}a`)).toBe('too_large');
  });
});

describe('nesting', () => {
  const limit = MAX_CONTAINER_DEPTH;
  it.each([
    ['the limit of quotes', '>'.repeat(limit), null],
    ['one quote more', '>'.repeat(limit + 1), 'too_deep'],
    ['quotes with spaces and tabs between', `${'> \t'.repeat(limit + 1)}text`, 'too_deep'],
    ['bullets of every kind', `${'- * + '.repeat(6)}x`, 'too_deep'],
    ['ordered items with "." and ")"', `${'1. 22) '.repeat(8)}333. x`, 'too_deep'],
    ['ordered items from 0 to nine 9s', `${'0. 9) '.repeat(8)}999999999. x`, 'too_deep'],
    ['mixed, indented, on a later line', `text\n\n  ${'> 1.\t- '.repeat(6)}x`, 'too_deep'],
    ['after a carriage return alone', `text\r${'>'.repeat(limit + 1)}`, 'too_deep'],
    ['after CR LF', `text\r\n${'>'.repeat(limit + 1)}`, 'too_deep'],
    // Not markers: a bullet without a space after it, ten digits, a number without a space.
    ['bullets without a space', `${'> '.repeat(limit)}-x *y +z`, null],
    ['ten digits are not an item', `${'> '.repeat(limit)}1234567890. x`, null],
    ['a number without a space', `${'> '.repeat(limit)}1.x`, null],
    ['a bullet at the end of the line', `${'> '.repeat(limit)}-`, null],
    ['a dot without a number', `${'> '.repeat(limit)}. x`, null],
    ['a letter with a dot', `${'> '.repeat(limit)}a. x`, null],
    ['a number with a letter or a space', `${'> '.repeat(limit)}1a b`, null],
    ['a number and a space', `${'> '.repeat(limit)}1 b`, null],
    ['markers after other text do not count', `x ${'>'.repeat(limit + 5)}`, null],
  ])('%s', (_name, markdown, problem) => {
    expect(markdownShapeProblem(markdown)).toBe(problem);
  });
});

describe('inline delimiters', () => {
  const limit = MAX_DELIMITERS_PER_BLOCK;
  const fenced = (fence: string, body: string, close = fence) => `${fence}\n${body}\n${close}`;
  it.each([
    ['the limit in one block', stars(limit), null],
    ['one more', stars(limit + 1), 'too_many_delimiters'],
    ['every kind counts', '*_~[`'.repeat(limit / 5) + '_', 'too_many_delimiters'],
    ['other punctuation does not', `${stars(limit)} ]!<>#|()`, null],
    ['lines of one block add up', `${stars(limit / 2)}\n${stars(limit / 2 + 1)}`, 'too_many_delimiters'],
    ['a blank line ends a block', `${stars(limit)}\n \t\n${stars(limit)}`, null],
    ['CR ends lines too', `${stars(limit)}\r\r${stars(limit)}`, null],
    ['backtick fence', fenced('```js', stars(5 * limit)), null],
    ['tilde fence, indented one space', fenced(' ~~~', stars(5 * limit)), null],
    ['a longer closing fence', fenced('````', stars(5 * limit), '``````  '), null],
    ['an unclosed fence runs to the end', `\`\`\`\n${stars(5 * limit)}`, null],
    ['a shorter fence line does not close', `\`\`\`\`\n\`\`\`\n${stars(5 * limit)}\n\`\`\`\``, null],
    ['text after the closing fence counts', `${fenced('~~~', 'x')}\n${stars(limit + 1)}`, 'too_many_delimiters'],
    ['backticks after the run make inline code, not a fence', `\`\`\`a\`\`\`\n${stars(limit)}`, 'too_many_delimiters'],
    ['four spaces make no fence', `    \`\`\`\n${stars(limit + 1)}`, 'too_many_delimiters'],
    ['two backticks make no fence', `\`\`\n${stars(limit + 1)}`, 'too_many_delimiters'],
    ['two backticks further down make no fence', `text\n\n\`\`\n${stars(limit + 1)}`, 'too_many_delimiters'],
    ['four spaces neither close a fence nor end trust', `    <b>\n    \`\`\`\n\n${fenced('```', `    \`\`\`\n${stars(5 * limit)}`)}`, null],
    ['a fence after other text is skipped too', `text\n\n  indented text\n\n${fenced('```', stars(5 * limit))}`, null],
    ['a tilde fence may have backticks after it', fenced('~~~ `x`', stars(5 * limit), '~~~'), null],
    ['a fence closed with up to 3 spaces and trailing blanks', `${fenced('```', 'x', '   ```  \t')}\n${stars(limit + 1)}`, 'too_many_delimiters'],
    ['a fence further down closes too', `text\n\n${fenced('~~~~', 'x')}\n${stars(limit + 1)}`, 'too_many_delimiters'],
    ['a fence line with text after it does not close', `\`\`\`\nx\n\`\`\` more\n${stars(5 * limit)}\n\`\`\``, null],
    ['a fence inside a block does not split it', `${stars(limit / 2)}\n${fenced('```', 'x')}\n${stars(limit / 2 + 1)}`, 'too_many_delimiters'],
    ['a blank line inside a fence splits the block', `${stars(limit)}\n\`\`\`\n\n\`\`\`\n${stars(limit)}`, null],
    ['CR LF is one line end, not a blank line', `${stars(limit / 2)}\r\n${stars(limit / 2 + 1)}`, 'too_many_delimiters'],
  ])('%s', (_name, markdown, problem) => {
    expect(markdownShapeProblem(markdown)).toBe(problem);
  });

  // Each page below hides delimiters after a line that looks like a fence but, for the
  // renderer, is not an open fence there; the renderer would show them as text.
  it.each([
    // A fence indented two spaces is a fence here; its closing line must not be taken as an opening.
    ['an indented fence closed unindented', `  \`\`\`\nx\n\`\`\`\n${stars(limit + 1)}\n\`\`\``],
    ['a fence indented 3 spaces closed unindented', `   ~~~\nx\n~~~\n${stars(limit + 1)}\n~~~`],
    // The first fence belongs to the list item and ends with it; the second opens and closes a fence.
    ['a fence inside a list item', `- a\n  \`\`\`\n\`\`\`\nx\n\`\`\`\n${stars(limit + 1)}\n\`\`\``],
    // Inside an HTML block a fence line is HTML; the block ends at its closing tag.
    ['a fence line inside an HTML block', `<pre>\n\n\`\`\`\n</pre>\n\n${stars(limit + 1)}\n\`\`\``],
    ['a fence line inside an HTML block indented 3 spaces', `x\n\n   <pre>\n\n\`\`\`\n</pre>\n\n${stars(limit + 1)}\n\`\`\``],
    ['a fence line inside an HTML comment', `<!--\n~~~\n-->\n${stars(limit + 1)}\n~~~`],
  ])('counts what follows %s', (_name, markdown) => {
    expect(markdownShapeProblem(markdown)).toBe('too_many_delimiters');
  });
});
