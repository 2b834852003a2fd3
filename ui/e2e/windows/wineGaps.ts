// What the Windows walk needs of Windows that Wine does not have, and the stand-in each gets.
// The C++ tests' list of these pieces is tests/support/wine_gaps.hpp; this is its sibling for the
// walk, and every stand-in of the walk is made here.
//   msiexec   Wine's own cannot install Node.js's package. A batch file found before it on the
//             program's PATH does what the package does: Node.js into %ProgramFiles%\nodejs,
//             that folder on the machine Path and npm's global folder (%APPDATA%\npm) on the
//             user Path, both in the registry, where a new terminal finds them.
//   Node.js   no Node.js runs under Wine. node.cmd and npm.cmd answer as Node.js 22 and npm 10
//             do; `npm install -g` puts the package's command (codex.cmd) into npm's global
//             folder, answering its version as the CLI does.
import { execFileSync } from 'node:child_process';
import * as fs from 'node:fs';
import * as path from 'node:path';

import type { Machine, WinePrefix } from '../machine';

export const NODE_VERSION = 'v22.12.0';
export const CODEX_VERSION = '0.58.0';
const MACHINE_ENVIRONMENT = 'HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment';

/** A Unix path as a Windows program under Wine names it (Wine's Z: drive is the Unix root). */
export const onZDrive = (unix: string) => `Z:${unix.replace(/\//g, '\\')}`;

/** A registry value of the Wine prefix, as `reg query` prints it. */
export function registryValue(wine: WinePrefix, key: string, name: string): string | null {
  try {
    const out = execFileSync('wine', ['reg', 'query', key, '/v', name], {
      env: { ...process.env, WINEPREFIX: wine.prefix, WINEDEBUG: '-all' },
      stdio: ['ignore', 'pipe', 'ignore'],
    }).toString();
    const line = out.split(/\r?\n/).find((l) => l.trim().toLowerCase().startsWith(name.toLowerCase() + ' '));
    return line ? line.trim().split(/\s{4}|\t/).filter(Boolean).slice(2).join('    ') : null;
  } catch {
    return null;
  }
}

export interface StandIns {
  /** What msiexec was given, one argument a line, once it has run. */
  msiexecArguments(): string[];
}

/** Puts the stand-ins in place for a walk under Wine: msiexec on the program's PATH, the rest staged for it. */
export function standInForWindowsGaps(machine: Machine, wine: WinePrefix): StandIns {
  const gaps = path.join(machine.root, 'wine-gaps');
  const stage = path.join(machine.root, 'node-package');
  const argumentsFile = path.join(machine.root, 'msiexec-arguments.txt');
  const machinePath = registryValue(wine, MACHINE_ENVIRONMENT, 'PATH');
  if (!machinePath) throw new Error('the Wine prefix has no machine Path');

  machine.program(stage, 'node', `echo ${NODE_VERSION}`);
  machine.program(stage, 'codex', `echo codex-cli ${CODEX_VERSION}`);
  machine.program(stage, 'npm', [
    'if "%~1"=="--version" (echo 10.9.2& exit /b 0)',
    'if "%~1 %~2"=="prefix -g" (echo %APPDATA%\\npm& exit /b 0)',
    'if not "%~1 %~2"=="install -g" (echo npm stand-in: %* 1>&2& exit /b 1)',
    'if not "%~3"=="@openai/codex" (echo npm stand-in: no package %~3 here 1>&2& exit /b 1)',
    'mkdir "%APPDATA%\\npm" 2>nul',
    `copy /y "${onZDrive(stage)}\\codex.cmd" "%APPDATA%\\npm\\codex.cmd" >nul`,
    'if errorlevel 1 exit /b 1',
    'echo added 1 package in 1s',
  ].join('\n'));
  // Wine's cmd.exe runs the command after `||` whatever came before, and ignores a redirection
  // of a block in parentheses: hence one `if errorlevel` line after each step, and one echo per
  // argument.
  const failed = (code: number) => `if errorlevel 1 exit /b ${code}`;
  machine.program(gaps, 'msiexec', [
    `echo %~1> "${onZDrive(argumentsFile)}"`,
    ...[2, 3, 4].map((n) => `echo %~${n}>> "${onZDrive(argumentsFile)}"`),
    'if /i not "%~1"=="/i" exit /b 1639',
    'if not exist "%~2" exit /b 1619',
    'echo Installing %~nx2',
    'mkdir "%ProgramFiles%\\nodejs" 2>nul',
    `copy /y "${onZDrive(stage)}\\node.cmd" "%ProgramFiles%\\nodejs\\node.cmd" >nul`,
    failed(1603),
    `copy /y "${onZDrive(stage)}\\npm.cmd" "%ProgramFiles%\\nodejs\\npm.cmd" >nul`,
    failed(1603),
    // The package adds its folder to the machine Path and npm's global folder to the user's.
    `reg add "${MACHINE_ENVIRONMENT}" /v PATH /t REG_EXPAND_SZ /d "${machinePath.replace(/%/g, '%%')};%ProgramFiles%\\nodejs" /f >nul`,
    failed(1603),
    'reg add "HKCU\\Environment" /v Path /t REG_EXPAND_SZ /d "%%APPDATA%%\\npm" /f >nul',
    failed(1603),
    'echo Node.js installed',
  ].join('\n'));
  machine.windowsPath.push(onZDrive(gaps));
  return {
    msiexecArguments: () => (fs.existsSync(argumentsFile) ? fs.readFileSync(argumentsFile, 'utf8').split(/\r?\n/).filter(Boolean) : []),
  };
}
