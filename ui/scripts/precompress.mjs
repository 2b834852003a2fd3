// Writes brotli (.br) and gzip (.gz) copies of the built interface's text files next
// to them, once at build time, so the browser bridge never compresses per request.
// The output depends only on the input bytes (no names or times inside), so every
// build of the same interface embeds the same files.
import { readdirSync, readFileSync, writeFileSync, statSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, gzipSync, constants } from 'node:zlib';

const dist = new URL('../dist/', import.meta.url).pathname;
const compressible = /\.(html|js|mjs|css|svg|json|md|txt)$/;

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

for (const path of files(dist)) {
  if (path.endsWith('.br') || path.endsWith('.gz')) {
    rmSync(path);
    continue;
  }
  if (!compressible.test(path)) continue;
  const bytes = readFileSync(path);
  const variants = {
    '.br': brotliCompressSync(bytes, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
        [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
      },
    }),
    '.gz': gzipSync(bytes, { level: 9 }),
  };
  for (const [suffix, packed] of Object.entries(variants)) {
    // A copy that saves nothing is left out; the bridge then sends the file as it is.
    if (packed.length < bytes.length) writeFileSync(path + suffix, packed);
  }
}
