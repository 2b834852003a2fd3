// The backend's standing mutation check: every security and data guard listed in
// tests/mutations/guards.txt is weakened in turn, in a scratch copy of the
// checkout, the program is rebuilt incrementally and the tests named beside the
// guard are run. A guard whose tests still pass is a survivor; any survivor
// fails the check.
//
//   node scripts/mutation/run.mjs [--only ID[,ID...]] [--list]
//
// The scratch copy lives in build-mutation/ (kept between runs, so only what a
// mutation touches is compiled again).
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const scratch = join(root, 'build-mutation');
const tree = join(scratch, 'tree');
// Inside the copy, laid out as in the checkout, so ccache finds the checkout's objects.
const buildDir = join(tree, 'build');

/** Reads the table: records of "key: value" lines, separated by blank lines; "#" starts a comment line. */
export function readGuards(text) {
  const guards = [];
  let current = null;
  for (const raw of text.split('\n')) {
    const line = raw.trimEnd();
    if (line.startsWith('#')) continue;
    if (line.trim() === '') {
      if (current) guards.push(current);
      current = null;
      continue;
    }
    const colon = line.indexOf(':');
    if (colon < 0) throw new Error(`guards table: no "key:" in line: ${line}`);
    const key = line.slice(0, colon).trim();
    const value = line.slice(colon + 1).trim();
    current ??= {};
    if (key in current) throw new Error(`guards table: ${key} given twice in ${current.id ?? 'a record'}`);
    current[key] = value;
  }
  if (current) guards.push(current);
  for (const g of guards) {
    for (const key of ['id', 'file', 'from', 'to', 'tests'])
      if (!g[key]) throw new Error(`guards table: ${g.id ?? 'a record'} lacks ${key}`);
    // "\n" in a value stands for a line break, so a guard may span lines.
    g.from = g.from.replaceAll('\\n', '\n');
    g.to = g.to.replaceAll('\\n', '\n');
  }
  return guards;
}

function run(command, args, options = {}) {
  return spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...options });
}

/** The checkout as it is now (tracked and new files, and the built interface) copied over the scratch tree. */
function refreshTree() {
  mkdirSync(tree, { recursive: true });
  const files = execFileSync('git', ['ls-files', '-z', '--cached', '--others', '--exclude-standard'], {
    cwd: root,
    encoding: 'utf8',
  })
    .split('\0')
    .filter((f) => f && !f.startsWith('ui/') && existsSync(join(root, f)));
  for (const file of files) {
    const from = join(root, file);
    const to = join(tree, file);
    const same = existsSync(to) && readFileSync(from).equals(readFileSync(to));
    // Unchanged files keep their times, so the build sees nothing to redo.
    if (!same) {
      mkdirSync(dirname(to), { recursive: true });
      cpSync(from, to, { preserveTimestamps: false });
    }
  }
  // The interface is compiled into the program as built; its sources are not needed.
  if (!existsSync(join(root, 'ui/dist'))) throw new Error('ui/dist is missing: run scripts/build first');
  rmSync(join(tree, 'ui'), { recursive: true, force: true });
  cpSync(join(root, 'ui/dist'), join(tree, 'ui/dist'), { recursive: true });
}

function build() {
  const env = { ...process.env, CCACHE_BASEDIR: tree, CCACHE_NOHASHDIR: '1', CCACHE_SLOPPINESS: 'file_macro' };
  let r = run('cmake', ['-S', tree, '-B', buildDir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo'], { env });
  if (r.status !== 0) return r;
  r = run('cmake', ['--build', buildDir, '-j2', '--target', 'quillmarsh_tests', 'quillmarsh-onboarding'], { env });
  return r;
}

/** True when every named test (":"-separated, each in a process of its own, as CTest runs them) passes. */
function testsPass(names) {
  for (const name of names.split(':')) {
    const r = run(join(buildDir, 'tests/quillmarsh_tests'), [`--gtest_filter=${name}`, '--gtest_brief=1'], {
      cwd: join(buildDir, 'tests'),
      timeout: 120_000,  // as CTest gives each test
    });
    if (r.status !== 0 || !/\[  PASSED  \] [1-9]/.test(r.stdout)) return false;
  }
  return true;
}

function main() {
  const args = process.argv.slice(2);
  const guards = readGuards(readFileSync(join(root, 'tests/mutations/guards.txt'), 'utf8'));
  if (args.includes('--list')) {
    for (const g of guards) console.log(`${g.id}\t${g.file}\t${g.tests}`);
    return 0;
  }
  const onlyAt = args.indexOf('--only');
  const only = onlyAt >= 0 ? new Set(args[onlyAt + 1].split(',')) : null;
  const chosen = only ? guards.filter((g) => only.has(g.id)) : guards;

  refreshTree();
  const started = Date.now();
  console.log(`mutation check: building the scratch copy in ${buildDir}`);
  const first = build();
  if (first.status !== 0) {
    console.error(first.stdout + first.stderr);
    console.error('mutation check: the unchanged copy does not build');
    return 2;
  }

  const survivors = [];
  const broken = [];
  // A test that fails, or matches nothing, before any change would count every mutation as killed.
  const known = [];
  for (const g of chosen) {
    if (testsPass(g.tests)) known.push(g);
    else broken.push(`${g.id}: its tests fail or match nothing on the unchanged copy (${g.tests})`);
  }
  let killed = 0;
  for (const g of known) {
    const path = join(tree, g.file);
    const original = readFileSync(path, 'utf8');
    const at = original.indexOf(g.from);
    if (at < 0 || original.indexOf(g.from, at + 1) >= 0) {
      broken.push(`${g.id}: the text to change is ${at < 0 ? 'not' : 'more than once'} in ${g.file}`);
      continue;
    }
    writeFileSync(path, original.slice(0, at) + g.to + original.slice(at + g.from.length));
    const t0 = Date.now();
    let verdict;
    try {
      const built = build();
      if (built.status !== 0) {
        verdict = 'killed (does not build)';
        killed++;
      } else {
        const passed = testsPass(g.tests);
        verdict = passed ? 'SURVIVED' : 'killed';
        if (!passed) killed++;
        if (passed) survivors.push(`${g.id} (${g.file}; tests ${g.tests})`);
      }
    } finally {
      writeFileSync(path, original);
    }
    console.log(`${verdict.padEnd(24)} ${g.id}  (${((Date.now() - t0) / 1000).toFixed(0)} s)`);
  }
  // Leave the copy built as the checkout is, for the next run.
  build();

  const minutes = ((Date.now() - started) / 60000).toFixed(1);
  console.log(`\nmutation check: ${chosen.length} guards, ${survivors.length} survived, ` +
    `${broken.length} not applied, ${minutes} min`);
  // In the form test runners close with: a killed mutation is a passed check.
  console.log(`mutation: ${killed} passed, ${survivors.length + broken.length} failed`);
  for (const b of broken) console.log(`  not applied: ${b}`);
  for (const s of survivors) console.log(`  survivor: ${s}`);
  return survivors.length || broken.length ? 1 : 0;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) process.exit(main());
