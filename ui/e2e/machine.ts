// A throwaway machine for end-to-end tests: a sandbox home, fake programs, a
// fake login shell, a local "internet" server, and the real backend serving the
// interface through its browser bridge. On Linux the backend is this build's
// program; on Windows it is the cross-built exe under Wine, in the Wine prefix
// the Windows walk made for its run (e2e/windows/wine.setup.ts), whose user
// profile is the sandbox home.
import { spawn, type ChildProcess } from 'node:child_process';
import * as fs from 'node:fs';
import * as http from 'node:http';
import type { AddressInfo } from 'node:net';
import * as os from 'node:os';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';

import { textsIn, type Language, type Texts } from './texts';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const BINARY = process.env.QV_BINARY ?? path.resolve(HERE, '../../build/quillmarsh-onboarding');
const WINDOWS_BINARY = process.env.QV_WINDOWS_BINARY ?? path.resolve(HERE, '../../build-windows/quillmarsh-onboarding.exe');
const APP_ID = 'com.quillmarsh.vidodivazu';
/** Stand-ins for the two CLIs that read the tools' own configuration and ask its gateway (tests/support). */
const STAND_IN_CLI = path.resolve(HERE, '../../tests/support/stand-in-cli.mjs');
const BASIC_TOOLS = ['sh', 'bash', 'env', 'cat', 'echo', 'printf', 'sleep', 'head', 'tail', 'tr', 'grep',
  'sed', 'mkdir', 'rm', 'ls', 'dirname', 'basename', 'uname', 'id', 'true', 'false', 'tar', 'xz'];

export type MachinePlatform = 'linux' | 'windows';

/** The Wine prefix of a Windows walk, as its global set-up leaves it in the environment. */
export interface WinePrefix {
  readonly prefix: string;
  /** The user profile: on the disk, and as Windows names it. */
  readonly profile: string;
  readonly windowsProfile: string;
}

export function winePrefix(): WinePrefix {
  const { QV_E2E_WINEPREFIX: prefix, QV_E2E_WINE_PROFILE: profile, QV_E2E_WINE_PROFILE_WINDOWS: windowsProfile } = process.env;
  if (!prefix || !profile || !windowsProfile) throw new Error('no Wine prefix: run the Windows walk through playwright.windows.config.ts');
  return { prefix, profile, windowsProfile };
}

export class Machine {
  readonly root = fs.mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-'));
  readonly home: string;
  /** The interface's texts in the language the walk runs in. */
  readonly t: Texts;
  private readonly wine?: WinePrefix;
  /** On our own PATH and on a new terminal's PATH. */
  readonly ownBin = path.join(this.root, 'own');
  /** Only on a new terminal's PATH. */
  readonly loginBin = path.join(this.root, 'login');
  private readonly sysBin = path.join(this.root, 'sysbin');
  /** The documentation site; empty means the built-in documents only (nothing leaves the machine). */
  docsBaseUrl = '';
  private backend?: ChildProcess;
  private web?: http.Server;
  /** The npm registry the preset lists; the local web server's stand-in when unset. */
  npmRegistry?: string;
  /** The Node.js distribution mirror the preset lists; the local web server's stand-in when unset. */
  nodeDist?: string;
  /** Where CC Switch's link handler writes the import link it was given. */
  readonly ccSwitchLink = path.join(this.root, 'cc-switch-link');
  /** Set in the backend's environment on top of the sandbox's own. */
  readonly extraEnv: Record<string, string> = {};
  /**
   * Answers of the local web server by path, given the server's own address (for answers that
   * link back to it); every other path answers 200 "ok".
   */
  readonly routes: Record<string, (local: string) => { readonly body: string; readonly type?: string }> = {};
  /** Top-level preset members written into the user override beside the fixed ones. */
  readonly presetOverride: Record<string, unknown> = {};
  /**
   * The Windows program sees the Wine user's profile and registry; folders in `windowsPath`
   * come before Windows' own on its PATH (Wine's WINEPATH), which is where a stand-in for a
   * Windows piece Wine lacks is found. Wine passes the rest of this environment through.
   */
  readonly windowsPath: string[] = [];
  url = '';

  constructor(readonly platform: MachinePlatform = 'linux', readonly language: Language = 'en') {
    this.t = textsIn(language);
    if (platform === 'windows') {
      this.wine = winePrefix();
      this.home = this.wine.profile;
    } else {
      this.home = path.join(this.root, 'home');
    }
    for (const dir of [this.home, this.ownBin, this.loginBin, this.sysBin]) fs.mkdirSync(dir, { recursive: true });
    if (platform === 'windows') return;
    for (const tool of BASIC_TOOLS) {
      const target = ['/usr/bin/', '/bin/'].map((d) => d + tool).find((p) => fs.existsSync(p));
      if (target) fs.symlinkSync(target, path.join(this.sysBin, tool));
    }
  }

  /** Writes an executable shell script; on Windows a batch file `name.cmd`, with the line ends cmd.exe reads. */
  program(dir: string, name: string, body: string): string {
    fs.mkdirSync(dir, { recursive: true });
    if (this.platform === 'windows') {
      const file = path.join(dir, `${name}.cmd`);
      fs.writeFileSync(file, `@echo off\r\n${body.split('\n').join('\r\n')}\r\n`);
      return file;
    }
    const file = path.join(dir, name);
    fs.writeFileSync(file, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
    return file;
  }

  /** A path under the sandbox home as the program shows it (`C:\\users\\…` under Wine). */
  shown(relativeToHome: string): string {
    if (!this.wine) return path.join(this.home, relativeToHome);
    return [this.wine.windowsProfile, ...relativeToHome.split('/')].join('\\');
  }

  /** The program's own folders under the sandbox home: its preset override, and its cache with the downloads. */
  appFolder(kind: 'config' | 'cache'): string {
    if (this.platform === 'windows') return kind === 'config' ? `AppData/Roaming/${APP_ID}` : `AppData/Local/${APP_ID}`;
    return kind === 'config' ? `.config/${APP_ID}` : `.cache/${APP_ID}`;
  }

  remove(dir: string, name: string): void {
    fs.rmSync(path.join(dir, name), { force: true });
  }

  file(relativeToHome: string, text: string): string {
    const file = path.join(this.home, relativeToHome);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, text);
    return file;
  }

  read(relativeToHome: string): string {
    return fs.readFileSync(path.join(this.home, relativeToHome), 'utf8');
  }

  /** A healthy machine: Node.js, npm, both tools and CC Switch work. */
  healthy(): this {
    return this.nodeAndNpm().clis().ccSwitch();
  }

  /** Node.js and npm on a new terminal's PATH. */
  nodeAndNpm(): this {
    this.program(this.loginBin, 'node', 'echo v22.11.0');
    this.program(this.loginBin, 'npm', '[ "$1" = prefix ] && echo /nonexistent-prefix || echo 10.9.0');
    return this;
  }

  /** Both CLIs, answering their version only. */
  clis(): this {
    this.program(this.loginBin, 'codex', 'echo codex-cli 0.58.0');
    this.program(this.loginBin, 'claude', 'echo "2.0.14 (Claude Code)"');
    return this;
  }

  /**
   * Both CLIs as stand-ins that do what the real ones do with a prompt: read the tool's own
   * configuration and send the tool's request to that gateway, printing the answer.
   */
  standInClis(): this {
    for (const [command, tool] of [['codex', 'codex'], ['claude', 'claude']]) {
      this.program(this.loginBin, command, `exec '${process.execPath}' '${STAND_IN_CLI}' ${tool} "$@"`);
    }
    return this;
  }

  /**
   * CC Switch as its package leaves it: the data folder, the command, and the desktop entry that
   * claims ccswitch:// links with the MIME cache update-desktop-database writes beside it. The
   * entry's program writes the link it gets to `ccSwitchLink`. `broken`: the entry asks for a
   * terminal this desktop does not have, so the link cannot be handed over.
   */
  ccSwitch({ broken = false }: { readonly broken?: boolean } = {}): this {
    fs.mkdirSync(path.join(this.home, '.cc-switch'), { recursive: true });
    this.program(this.loginBin, 'cc-switch', 'true');
    const handler = this.program(path.join(this.root, 'cc-switch-app'), 'cc-switch', `printf '%s' "$1" > '${this.ccSwitchLink}'`);
    this.file('.local/share/applications/cc-switch.desktop',
      `[Desktop Entry]\nType=Application\nName=CC Switch\nExec=${handler} %u\nMimeType=x-scheme-handler/ccswitch;\n` +
      `NoDisplay=true\n${broken ? 'Terminal=true\n' : ''}`);
    this.file('.local/share/applications/mimeinfo.cache', '[MIME Cache]\nx-scheme-handler/ccswitch=cc-switch.desktop;\n');
    return this;
  }

  /**
   * The real node and npm on both PATHs, npm's global prefix in the sandbox and its bin folder
   * on a new terminal's PATH, as after `npm config set prefix ~/.npm-global`.
   */
  realNpm(): string {
    const prefix = path.join(this.root, 'npm-global');
    for (const tool of ['node', 'npm']) {
      this.remove(this.loginBin, tool);
      fs.symlinkSync(`/usr/bin/${tool}`, path.join(this.ownBin, tool));
    }
    this.file('.profile', `PATH="${prefix}/bin:$PATH"; export PATH\n`);
    Object.assign(this.extraEnv, {
      npm_config_prefix: prefix,
      npm_config_cache: path.join(this.root, 'npm-cache'),
      npm_config_update_notifier: 'false',
      npm_config_fund: 'false',
      npm_config_audit: 'false',
    });
    return prefix;
  }

  async start(): Promise<string> {
    // Stands in for the registries, the gateway and GitHub.
    let local = '';
    this.web = http.createServer((req, res) => {
      const route = this.routes[new URL(req.url ?? '/', local).pathname];
      const answer = route?.(local);
      res.statusCode = 200;
      if (answer?.type) res.setHeader('content-type', answer.type);
      res.end(answer?.body ?? 'ok');
    });
    await new Promise<void>((resolve) => this.web!.listen(0, '127.0.0.1', resolve));
    local = `http://127.0.0.1:${(this.web.address() as AddressInfo).port}`;
    this.file(`${this.appFolder('config')}/app-config.json`, JSON.stringify(this.override(local)));
    this.backend = this.wine ? this.spawnUnderWine(this.wine) : this.spawnOnLinux();
    this.url = await this.address();
    return this.url;
  }

  private spawnUnderWine(wine: WinePrefix): ChildProcess {
    const env: Record<string, string> = {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: process.env.HOME ?? this.root,
      WINEPREFIX: wine.prefix,
      WINEDEBUG: '-all',
      WINEDLLOVERRIDES: 'mscoree,mshtml=',
      WINEPATH: this.windowsPath.join(';'),
      ...this.extraEnv,
    };
    return spawn('wine', [WINDOWS_BINARY, 'serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  }

  private spawnOnLinux(): ChildProcess {
    // A new terminal sees the login PATH plus whatever ~/.profile adds, as a
    // login shell would; the fake shell then prints its environment.
    const loginPath = [this.ownBin, this.loginBin, this.sysBin].join(':');
    const shell = this.program(this.root, 'fake-login-shell',
      `PATH='${loginPath}'; export PATH\n[ -f "$HOME/.profile" ] && . "$HOME/.profile"\nenv`);
    const env: Record<string, string> = {
      HOME: this.home,
      PATH: [this.ownBin, this.sysBin].join(':'),
      SHELL: shell,
      USER: 'ana',
      LANG: 'en_US.UTF-8',
      XDG_CONFIG_HOME: path.join(this.home, '.config'),
      XDG_CACHE_HOME: path.join(this.home, '.cache'),
      XDG_DATA_HOME: path.join(this.home, '.local/share'),
      // The desktop database is the sandbox's alone: no link handler of the machine running the tests.
      XDG_DATA_DIRS: path.join(this.root, 'system-data'),
      XDG_CONFIG_DIRS: path.join(this.root, 'system-config'),
      ...this.extraEnv,
    };
    return spawn(BINARY, ['serve', '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  }

  private async address(): Promise<string> {
    return await new Promise<string>((resolve, reject) => {
      let seen = '';
      const timer = setTimeout(() => reject(new Error(`backend did not start: ${seen}`)), 15_000);
      this.backend!.stdout!.on('data', (chunk: Buffer) => {
        seen += chunk.toString();
        const match = seen.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/);
        if (match) {
          clearTimeout(timer);
          resolve(match[0]);
        }
      });
      this.backend!.on('exit', (code) => reject(new Error(`backend exited with ${code}: ${seen}`)));
    });
  }

  private override(local: string) {
    return {
      mirrors: {
        npmRegistries: [{ id: 'official', url: this.npmRegistry ?? `${local}/npm/` }],
        nodeDist: [{ id: 'official', url: this.nodeDist ?? `${local}/dist/`, downloadPage: `${local}/download` }],
        probeTimeoutMs: 2000,
      },
      gateway: {
        baseUrl: `${local}/v1`,
        protocol: 'responses',
        presetProviderName: 'Quillmarsh',
        defaultModel: 'gpt-5.6-sol',
        claudeCode: { baseUrl: local, defaultModel: 'claude-sonnet-5' },
      },
      ccSwitch: {
        githubRepo: 'owner/cc-switch',
        releasesApi: `${local}/repos/owner/cc-switch/releases/latest`,
        downloadPage: `${local}/owner/cc-switch/releases/latest`,
        dataDir: '~/.cc-switch',
      },
      docs: { baseUrl: this.docsBaseUrl, indexPath: 'index.json', cacheTtlSeconds: 3600 },
      ...this.presetOverride,
    };
  }

  async stop(): Promise<void> {
    this.backend?.kill('SIGTERM');
    await new Promise<void>((resolve) => (this.web ? this.web.close(() => resolve()) : resolve()));
    fs.rmSync(this.root, { recursive: true, force: true });
  }
}
