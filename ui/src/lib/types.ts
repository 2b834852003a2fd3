// Records the frame reads from the backend and those several pages share. A service's own records
// live in its module next to this one (checks, install, guide, probe, verify, …), never in a page.
import type { PathRepairPlan, PathRepairResult } from './remediation';

export type Platform = 'windows' | 'macos' | 'linux' | 'unknown';

export type ConfigSource = 'bundled' | 'bundled_with_override' | 'fallback';

/** Answer of `get_app_info`. */
export interface AppInfo {
  readonly name: string;
  readonly version: string;
  readonly platform: Platform | string;
  readonly arch: string;
  /** "zh-CN", "en" or empty. */
  readonly localeHint: string;
  readonly configSource: ConfigSource;
  /** Empty when the backend could not determine it. */
  readonly logDir: string;
}

export type GatewayProtocol = 'responses' | 'chat_completions' | 'anthropic_messages';

export interface MirrorEntry {
  readonly id: string;
  readonly url: string;
  readonly downloadPage: string;
}

export interface ToolSpec {
  readonly id: 'codex' | 'claude-code';
  readonly displayName: string;
  readonly npmPackage: string;
  readonly binary: string;
  readonly versionArgs: readonly string[];
  readonly configDir: string;
}

/** Answer of `get_app_config`: the company preset in effect, every member present. */
export interface AppConfig {
  readonly schemaVersion: number;
  readonly company: { readonly name: string; readonly supportContact: string };
  /** Where the report may be mailed; an empty address (or none) offers no mail draft. */
  readonly support?: { readonly email: string };
  readonly gateway: {
    readonly baseUrl: string;
    readonly protocol: GatewayProtocol;
    readonly presetProviderName: string;
    readonly defaultModel: string;
    readonly defaultReasoningEffort: string;
    readonly codexServiceTier?: string;
    readonly claudeCode: { readonly baseUrl: string; readonly defaultModel: string };
  };
  readonly tools: readonly ToolSpec[];
  readonly ccSwitch: {
    readonly githubRepo: string;
    readonly releasesApi: string;
    readonly downloadPage: string;
    readonly intranetMirror: string;
    readonly dataDir: string;
  };
  readonly codexApp: {
    readonly storeProductId: string;
    readonly windowsMsixX64: string;
    readonly windowsMsixArm64: string;
    readonly macosDmg: string;
    readonly downloadPage: string;
  };
  readonly requirements: {
    readonly nodeMinVersion: string;
    readonly nodeRecommendedLts: string;
    readonly os: {
      readonly windows: { readonly minBuild: number; readonly label: string };
      readonly macos: { readonly minVersion: string; readonly label: string };
      readonly linux: {
        readonly distributions: readonly { readonly id: string; readonly minVersion: string; readonly label: string }[];
      };
    };
  };
  readonly mirrors: {
    readonly npmRegistries: readonly MirrorEntry[];
    readonly nodeDist: readonly MirrorEntry[];
    readonly probeTimeoutMs: number;
  };
  readonly envVarsToInspect: readonly string[];
  readonly docs: { readonly baseUrl: string; readonly indexPath: string; readonly cacheTtlSeconds: number };
  readonly telemetry: { readonly enabled: boolean; readonly endpoint: string; readonly flushIntervalSeconds: number };
}

/** The environment snapshot of a full check run. */
export type { EnvSnapshot } from './checks';

/** One tool's verification result; the verify page gives it its full shape. */
export type VerifyResult = Readonly<Record<string, unknown>>;

/** Answer of `plan_terminal_launch`: what `start_terminal_launch` will run, shown first. */
export interface TerminalLaunchPlan {
  readonly tool: string;
  /** The folder, resolved to a full path. */
  readonly dir: string;
  readonly terminal: string;
  readonly program: string;
  readonly args: readonly string[];
  readonly displayCommand: string;
  /** False where the terminal cannot be told to start the tool (the user types the command). */
  readonly startsTool: boolean;
}

/** A line of job output as the install and toolkit events carry it. */
export interface LogLine {
  readonly stream: 'stdout' | 'stderr' | 'system';
  readonly line: string;
}

/** Where a help document came from. */
export type DocSource = 'remote' | 'cache' | 'bundled';

/** One entry of the help index; `children` may be empty. */
export interface DocSection {
  readonly id: string;
  readonly title: string;
  readonly path: string;
  readonly lang: string;
  readonly wizardStep: string | null;
  readonly children: readonly DocSection[];
}

export interface DocsIndex {
  readonly sections: readonly DocSection[];
  readonly fetchedAt: string;
  readonly source: DocSource;
}

export interface DocPage {
  readonly id: string;
  readonly title: string;
  readonly lang: string;
  readonly markdown: string;
  readonly source: DocSource;
  readonly fetchedAt: string;
}

/** A suggested fix, as check results and diagnoses carry it. */
export type FixAction =
  | { readonly kind: 'open_url'; readonly url: string; readonly labelCode: string }
  | { readonly kind: 'go_to_step'; readonly step: string }
  | { readonly kind: 'install'; readonly tool: string }
  | { readonly kind: 'instructions'; readonly code: string; readonly params?: Readonly<Record<string, unknown>> }
  | { readonly kind: 'repair_path'; readonly dir: string }
  | { readonly kind: 'clean_env_vars'; readonly names: readonly string[] }
  | { readonly kind: 'open_system_uri'; readonly uri: string }
  | { readonly kind: 'set_ca_file' }
  | { readonly kind: 'rerun' };

/** What `fetch_installer_release` (and `fetch_node_archive`) answers: the file to download. */
export interface InstallerRelease {
  readonly target: string;
  readonly version: string;
  readonly assetName: string;
  readonly downloadUrl: string;
  readonly sha256: string | null;
  readonly source: string;
  readonly requiresAdmin: boolean;
}

/** The answer of `download_file`; `verified` is null when no digest was published. */
export interface DownloadResult {
  readonly path: string;
  readonly bytes: number;
  readonly sha256: string;
  readonly verified: boolean | null;
}

/** The payload of "download://progress". */
export interface DownloadProgress {
  readonly jobId: string;
  readonly downloaded: number;
  readonly total: number | null;
}

/** `plan_appimage_placement`: a downloaded AppImage copied to ~/Applications as an executable. */
export interface AppImagePlacement {
  readonly source: string;
  readonly destination: string;
  readonly replaces: string | null;
  readonly sha256: string;
}

/** `apply_appimage_placement`'s answer. */
export interface PlacementOutcome {
  readonly destination: string;
  readonly backup: string | null;
}

/**
 * `plan_node_archive_install` (Linux): the verified archive unpacked into the home folder, its
 * commands linked into `binDir`, npm's global prefix set to a folder the user can write.
 */
export interface NodeArchivePlan {
  readonly archive: string;
  readonly sha256: string;
  readonly version: string;
  readonly installDir: string;
  readonly alreadyUnpacked: boolean;
  readonly binDir: string;
  readonly links: readonly string[];
  /** Files at the links that are not the program's own links: backed up, then replaced. */
  readonly replaces: readonly string[];
  /** The release folder the links led to before; it is kept. */
  readonly previous: string | null;
  readonly npmrc: string;
  readonly npmPrefix: string;
  readonly setsNpmPrefix: boolean;
}

/** What the Node.js card's dialog shows: the Node.js plan and the PATH plan for its bin folder. */
export interface NodeArchiveProposal {
  readonly plan: NodeArchivePlan;
  readonly path: PathRepairPlan;
}

/** `apply_node_archive_install`'s answer. */
export interface NodeArchiveOutcome {
  readonly version: string;
  readonly installDir: string;
  readonly binDir: string;
  readonly links: readonly string[];
  readonly backups: readonly string[];
  readonly npmPrefix: string;
}

export interface NodeArchiveApplied {
  readonly installed: NodeArchiveOutcome;
  readonly path: PathRepairResult;
}
