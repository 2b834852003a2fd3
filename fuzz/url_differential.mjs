// Differential check of the URL parser against Node's WHATWG URL.
//
//   node fuzz/url_differential.mjs PATH/TO/qv_url_dump [COUNT] [SEED]
//
// Generates COUNT inputs (default 5000) from URL pieces and random edits,
// parses each with both, and compares failure, scheme, host, port and href.
// Every difference must be explained in url_known_differences.json next to
// this file, each entry with the reason the two differ: either a rewrite of our
// value of one field into Node's ("pattern" and "replacement", applied in
// order), or a class of inputs on which Node departs from the standard
// ("input", a regular expression). A difference neither explains fails the run.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [dump, countArg, seedArg] = process.argv.slice(2);
if (!dump) {
  console.error('usage: node url_differential.mjs QV_URL_DUMP [COUNT] [SEED]');
  process.exit(2);
}
const count = Number(countArg ?? 5000);
let seed = Number(seedArg ?? 20261215) >>> 0;

// mulberry32: the same inputs on every run for a given seed.
function random() {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const schemes = ['http', 'https', 'HTTPS', 'ws', 'wss', 'ftp', 'file', 'foo', 'web+x', 'mailto', 'a1+-.', '1x', ''];
const separators = ['://', ':/', ':', ':\\\\', ':///', '://\\', ':\t//', '://'];
const userinfo = ['', '', '', 'u:p@', 'user@', ':@', '@', 'a@b@', 'u%40:p@', 'ü:ß@'];
const hosts = [
  'example.com', 'EXAMPLE.com.', 'gw.quillmarsh.com', 'localhost', '127.1', '0x7f.0.0.1', '0177.0.0.1',
  '1.2.3.4.5', '256.0.0.1', '4294967295', '4294967296', '1.2.3.', '1..2', '[::1]', '[::ffff:1.2.3.4]',
  '[1:2:3:4:5:6:7:8]', '[1:2:3:4:5:6:7:8:9]', '[::1.2.3]', '[0:0::0:0]', 'xn--nxasmq6b.com', 'xn--a.com',
  '例え.テスト', 'ß.de', 'ﬃ.com', 'Ａ.com', '１２７.０.０.１', 'a%41.com', '%zz', 'a b', '', 'a\tb', 'ex\u00adample.com',
  'ex\u200dample.com', 'a..b', '.', '..', 'a.b.c.0x', 'x.09', '%e2%80%8b.com', '[v1.x]', 'a^b', 'a|b', 'a<b',
];
const ports = ['', '', '', ':', ':0', ':80', ':443', ':21', ':65535', ':65536', ':8a', ':+1', ':00080', ':-1'];
const paths = ['', '', '/', '/v1', '/a/../b', '/./x', '/%2e%2E/', '/a b', '//x', '\\a\\b', '/ü', '/%zz', '/C:/x', '/..'];
const queries = ['', '', '?', '?a=1&b', "?'x'", '?ü', '? #'];
const fragments = ['', '', '#', '#f', '#a b', '#ü'];
const noise = [' ', '\t', '\n', '\r', '\0', '%', '@', ':', '/', '\\', '[', ']', '.', '#', '?', 'ß', '\u00a0', '\u3002'];

function generate() {
  let input = pick(schemes) + pick(separators) + pick(userinfo) + pick(hosts) + pick(ports) + pick(paths) +
    pick(queries) + pick(fragments);
  const edits = Math.floor(random() * 3);
  for (let i = 0; i < edits; i++) {
    const at = Math.floor(random() * (input.length + 1));
    input = random() < 0.7 ? input.slice(0, at) + pick(noise) + input.slice(at) : input.slice(0, at) + input.slice(at + 1);
  }
  if (random() < 0.05) input = ` ${input} `;
  return input.toWellFormed ? input.toWellFormed() : input;
}

function nodeView(input) {
  try {
    const url = new URL(input);
    return { ok: true, scheme: url.protocol.slice(0, -1), host: url.hostname, port: url.port, href: url.href };
  } catch {
    return { ok: false };
  }
}

const inputs = new Set();
for (let i = 0; inputs.size < count && i < count * 4; i++) inputs.add(generate());
const list = [...inputs];
const run = spawnSync(dump, [], { input: list.map((s) => JSON.stringify(s)).join('\n') + '\n', maxBuffer: 1 << 28 });
if (run.status !== 0) {
  console.error(`${dump} failed: ${run.stderr}`);
  process.exit(2);
}
const ours = run.stdout.toString().trimEnd().split('\n').map((line) => JSON.parse(line));

const here = dirname(fileURLToPath(import.meta.url));
const known = JSON.parse(readFileSync(join(here, 'url_known_differences.json'), 'utf8'));
// The entries whose rewrites, applied in order to our value, turn it into Node's.
function explain(input, field, ours, theirs) {
  // Tabs and newlines are removed before parsing: the classes are about what is left.
  const parsed = input.replace(/[\t\n\r]/g, '');
  const byInput = known.find((k) => k.field === field && k.input && new RegExp(k.input, 'iu').test(parsed));
  if (byInput) return [byInput];
  if (typeof ours !== 'string' || typeof theirs !== 'string') return null;
  const used = [];
  let value = ours;
  for (const entry of known.filter((k) => k.field === field && k.pattern)) {
    const next = value.replace(new RegExp(entry.pattern, 'gu'), entry.replacement);
    if (next !== value) used.push(entry);
    value = next;
  }
  return value === theirs ? used : null;
}

let unexplained = 0;
const listed = new Map();
list.forEach((input, i) => {
  const a = ours[i], b = nodeView(input);
  const fields = a.ok !== b.ok ? ['failure'] : a.ok ? ['scheme', 'host', 'port', 'href'].filter((f) => a[f] !== b[f]) : [];
  for (const field of fields) {
    const entries = explain(input, field, a[field], b[field]);
    if (entries) {
      for (const entry of entries) listed.set(entry.name, (listed.get(entry.name) ?? 0) + 1);
      continue;
    }
    unexplained++;
    console.log(`${field}: ${JSON.stringify(input)}\n  ours: ${JSON.stringify(a)}\n  node: ${JSON.stringify(b)}`);
  }
});
console.log(`url differential: ${list.length} inputs, ${unexplained} unexplained difference(s)` +
  (listed.size ? `; explained by the list: ${[...listed].map(([name, n]) => `${name} ${n}`).join(', ')}` : ''));
process.exit(unexplained ? 1 : 0);
