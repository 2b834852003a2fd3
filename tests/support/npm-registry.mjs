// A small npm registry on 127.0.0.1 for tests: it serves each package's
// document (packument) and its tarball the way the public registry does, so
// the real npm program installs from it. Packages are made at start-up.
//
//   node npm-registry.mjs '{"packages":[{"name":"@openai/codex","bin":"codex","version":"0.0.7",
//                           "output":"codex-cli 0.0.7"}],"stall":false}'
//
// Prints "READY <base url>/" once listening. With "stall" true, tarball
// requests get their headers and then nothing, for as long as the client waits.
// Also usable as a module: import { startRegistry } from './npm-registry.mjs'.
import { createHash } from 'node:crypto';
import * as http from 'node:http';
import { gzipSync } from 'node:zlib';
import { pathToFileURL } from 'node:url';

function tarHeader(name, size, mode) {
  const header = Buffer.alloc(512);
  const put = (text, offset, length) => header.write(text, offset, length, 'ascii');
  const octal = (value, length) => value.toString(8).padStart(length - 1, '0') + '\0';
  put(name, 0, 100);
  put(octal(mode, 8), 100, 8);
  put(octal(0, 8), 108, 8);
  put(octal(0, 8), 116, 8);
  put(octal(size, 12), 124, 12);
  put(octal(1_700_000_000, 12), 136, 12);
  put('        ', 148, 8);
  put('0', 156, 1);
  put('ustar\0', 257, 6);
  put('00', 263, 2);
  let sum = 0;
  for (const byte of header) sum += byte;
  put(octal(sum, 7) + ' ', 148, 8);
  return header;
}

function tarball(files) {
  const parts = [];
  for (const { name, content, mode } of files) {
    const data = Buffer.from(content);
    parts.push(tarHeader(name, data.length, mode), data, Buffer.alloc((512 - (data.length % 512)) % 512));
  }
  parts.push(Buffer.alloc(1024));
  return gzipSync(Buffer.concat(parts));
}

function makePackage(spec, base) {
  const { name, bin, version, output } = spec;
  const manifest = { name, version, bin: { [bin]: `bin/${bin}` }, license: 'MIT' };
  const script = `#!/bin/sh\necho '${output.replace(/'/g, '')}'\n`;
  const tgz = tarball([
    { name: 'package/package.json', content: JSON.stringify(manifest), mode: 0o644 },
    { name: `package/bin/${bin}`, content: script, mode: 0o755 },
  ]);
  const file = `${name.split('/').pop()}-${version}.tgz`;
  const tarballPath = `/${name}/-/${file}`;
  const dist = {
    tarball: base + tarballPath,
    shasum: createHash('sha1').update(tgz).digest('hex'),
    integrity: 'sha512-' + createHash('sha512').update(tgz).digest('base64'),
  };
  const packument = {
    _id: name,
    name,
    'dist-tags': { latest: version },
    versions: { [version]: { ...manifest, _id: `${name}@${version}`, dist } },
    time: { [version]: new Date(1_700_000_000_000).toISOString() },
  };
  return { packument, tgz, tarballPath };
}

/** Starts the registry; resolves with { url, close, requests }. */
export async function startRegistry({ packages, stall = false }) {
  const server = http.createServer();
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const served = packages.map((spec) => makePackage(spec, base));
  const state = { requests: [] };

  server.on('request', (req, res) => {
    const path = decodeURIComponent((req.url ?? '/').split('?')[0]);
    state.requests.push(path);
    for (const { packument, tgz, tarballPath } of served) {
      if (path === `/${packument.name}`) {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify(packument));
        return;
      }
      if (path === tarballPath) {
        if (stall) {
          res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(tgz.length) });
          return; // never finishes
        }
        res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(tgz.length) });
        res.end(tgz);
        return;
      }
    }
    res.writeHead(req.method === 'HEAD' || path === '/' ? 200 : 404, { 'content-type': 'application/json' });
    res.end(path === '/' ? '{}' : '{"error":"not found"}');
  });

  return {
    url: `${base}/`,
    requests: state.requests,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => resolve());
      }),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const registry = await startRegistry(JSON.parse(process.argv[2] ?? '{"packages":[]}'));
  process.stdout.write(`READY ${registry.url}\n`);
  const stop = () => registry.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
