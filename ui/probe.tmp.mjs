import { createElement } from 'react';
import { renderToString } from 'react-dom/server';
import Markdown from 'react-markdown';
import remarkGfm from 'remark-gfm';
const n = Number(process.argv[3]);
const cases = {
  nestedLists: () => Array.from({ length: n }, (_, i) => ' '.repeat(2 * i) + '- x').join('\n'),
  blocksOfStars: () => Array.from({ length: n }, () => '*a'.repeat(1000)).join('\n\n'),
  blocksOfStarsUnder: () => Array.from({ length: n }, () => '*a'.repeat(500)).join('\n\n'),
  plainText: () => Array.from({ length: n }, () => 'word '.repeat(200)).join('\n\n'),
  brackets: () => '['.repeat(n),
  maxAllowed: () => Array.from({ length: n }, () => '*a'.repeat(499)).join('\n\n'),
  backticks: () => Array.from({ length: n }, (_, i) => '`'.repeat(i + 1) + 'a').join(' '),
};
const text = cases[process.argv[2]]();
const t = performance.now();
try {
  const html = renderToString(createElement(Markdown, { remarkPlugins: [remarkGfm], skipHtml: true }, text));
  console.log(process.argv[2], n, 'bytes', text.length, 'ok', (performance.now() - t).toFixed(0), 'ms');
} catch (e) { console.log(process.argv[2], n, 'threw', e.name, (performance.now() - t).toFixed(0), 'ms'); }
