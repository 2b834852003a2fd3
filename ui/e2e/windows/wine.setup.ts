// One Wine prefix for the Windows walk's run, made fresh under build-windows/ by the same
// script that makes the build's own (scripts/windows/wine-env: answers as Windows 10 22H2),
// so the build's test prefix and the user's ~/.wine are never touched. Its user profile is the
// walk's sandbox home; the prefix and its Wine server go when the run ends.
import { execFileSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as path from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export default function setUp() {
  const prefix = path.join(ROOT, process.env.QV_WINDOWS_BUILD_DIR ?? 'build-windows', 'wine-e2e');
  fs.rmSync(prefix, { recursive: true, force: true });
  const env = { ...process.env, WINEPREFIX: prefix, WINEDEBUG: '-all' };
  execFileSync('bash', ['-c', 'source scripts/windows/wine-env'], { cwd: ROOT, env, stdio: 'ignore' });
  const ask = (command: string) =>
    execFileSync('wine', ['cmd.exe', '/c', command], { env, stdio: ['ignore', 'pipe', 'ignore'] }).toString().replace(/\r/g, '').trim();
  const windowsProfile = ask('echo %USERPROFILE%');
  const profile = execFileSync('winepath', ['-u', windowsProfile], { env, stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  if (!fs.existsSync(profile)) throw new Error(`the Wine profile ${windowsProfile} is not at ${profile}`);
  Object.assign(process.env, {
    QV_E2E_WINEPREFIX: prefix,
    QV_E2E_WINE_PROFILE: profile.replace(/\/$/, ''),
    QV_E2E_WINE_PROFILE_WINDOWS: windowsProfile,
  });
  return () => {
    try {
      execFileSync('wineserver', ['-k'], { env, stdio: 'ignore' });
    } catch {
      // No server was left running.
    }
    fs.rmSync(prefix, { recursive: true, force: true });
  };
}
