// A Node.js distribution mirror over HTTPS with its own certificate authority, on 127.0.0.1:
// index.json of the real shape, SHASUMS256.txt and the one installer file the program asks for.
// The program downloads over https only, so the backend is given `caFile` to trust
// (QUILLMARSH_EXTRA_CA_CERTS).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import * as fs from 'node:fs';
import * as https from 'node:https';
import type { AddressInfo } from 'node:net';
import * as os from 'node:os';
import * as path from 'node:path';

export interface NodeMirror {
  readonly url: string;
  readonly caFile: string;
  /** The SHA-256 the checksum list publishes for the file. */
  readonly sha256: string;
  /** Every path asked for, in order. */
  readonly requests: readonly string[];
  close(): Promise<void>;
}

export interface MirrorRelease {
  /** The LTS release offered, with its leading "v". */
  readonly version: string;
  readonly fileName: string;
  readonly bytes: Buffer;
  /** The `files` member of the release's index.json entry (e.g. linux-x64, win-x64-msi). */
  readonly platformFile: string;
  /** The file's bytes differ from the published sum in their last byte. */
  readonly corrupt?: boolean;
  /** Sent in 64 KiB pieces 40 ms apart, so a progress bar is seen moving. */
  readonly slow?: boolean;
}

const CHUNK = 64 * 1024;

export async function startNodeMirror(release: MirrorRelease): Promise<NodeMirror> {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-mirror-'));
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-addext', 'basicConstraints=critical,CA:TRUE'],
  { stdio: 'ignore' });
  const { version, fileName, bytes, platformFile } = release;
  const sum = createHash('sha256').update(bytes).digest('hex');
  const index = [
    { version: 'v23.4.0', lts: false, files: [platformFile] },
    { version, lts: 'Jod', files: [platformFile] },
    { version: 'v20.18.1', lts: 'Iron', files: [platformFile] },
  ];
  const requests: string[] = [];
  const server = https.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) }, (req, res) => {
    const url = req.url ?? '';
    requests.push(url);
    if (url === '/dist/index.json') {
      res.setHeader('content-type', 'application/json');
      res.end(JSON.stringify(index));
    } else if (url === `/dist/${version}/SHASUMS256.txt`) {
      res.end(`${'0'.repeat(64)}  node-${version}.pkg\n${sum}  ${fileName}\n`);
    } else if (url === `/dist/${version}/${fileName}`) {
      const body = release.corrupt ? Buffer.concat([bytes.subarray(0, bytes.length - 1), Buffer.from([bytes[bytes.length - 1] ^ 1])]) : bytes;
      res.setHeader('content-length', String(body.length));
      if (!release.slow) return void res.end(body);
      let offset = 0;
      const next = () => {
        if (res.destroyed) return;
        if (offset >= body.length) return void res.end();
        res.write(body.subarray(offset, offset + CHUNK));
        offset += CHUNK;
        setTimeout(next, 40);
      };
      next();
    } else {
      res.end('ok');
    }
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `https://127.0.0.1:${(server.address() as AddressInfo).port}/dist/`,
    caFile: cert,
    sha256: sum,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
        fs.rmSync(dir, { recursive: true, force: true });
      }),
  };
}
