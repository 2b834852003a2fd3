// Writes the brotli copy that the program embeds instead of the file itself:
//   node compress.mjs FILE OUT          one file
//   node compress.mjs --dir DIR OUTDIR  every file below DIR, same names below OUTDIR
// The output depends only on the input bytes, so builds stay reproducible.
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

function compress(input, output) {
  const bytes = readFileSync(input);
  const packed = brotliCompressSync(bytes, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  mkdirSync(dirname(output), { recursive: true });
  writeFileSync(output, packed);
}

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

const args = process.argv.slice(2);
if (args[0] === '--dir') {
  for (const path of files(args[1])) compress(path, join(args[2], relative(args[1], path)));
} else {
  compress(args[0], args[1]);
}
