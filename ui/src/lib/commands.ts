// The interface's half of the command catalogue: every command the page calls, with its
// argument and result records. `call` is the one way to reach the backend; a name that is not
// in `Commands` does not compile, and `commands.test.ts` checks every name against the names the
// built backend registers (`quillmarsh-onboarding invoke --list`).
import type { CheckId, CheckResult, EnvSnapshot } from './checks';
import type { AutoCompactScope, CodexConfigApplied, CodexConfigStatus } from './codexConfig';
import type { DiagnoseRequest, Diagnosis } from './diagnoses';
import type { FastUiAction, FastUiPlan, FastUiStatus } from './fastUi';
import type {
  CcSwitchImportPreview,
  CcSwitchImportRequest,
  CcSwitchLinkHandler,
  ConfigGuide,
  GuideToolId,
  KeyValidation,
  UrlPreview,
} from './guide';
import type { InstallPlan } from './install';
import type { ConnectivityReport, GatewayProbeRequest, ModelList } from './probe';
import type {
  CaFilePlan,
  CaFileResult,
  EnvCleanupPlan,
  EnvCleanupResult,
  PathRepairPlan,
  PathRepairResult,
} from './remediation';
import type { InstallTarget, ToolId } from './steps';
import type { TelemetryEvent, TelemetryStatus } from './telemetry';
import { invoke, type Args } from './transport';
import type {
  AppConfig,
  AppImagePlacement,
  AppInfo,
  DocPage,
  DocsIndex,
  DownloadResult,
  InstallerRelease,
  NodeArchiveApplied,
  NodeArchivePlan,
  NodeArchiveProposal,
  PlacementOutcome,
  TerminalLaunchPlan,
  VerifyResult,
} from './types';
import type { FullVerifyResult, TerminalProcess } from './verify';

type None = Record<string, never>;

interface Command<A, R> {
  readonly args: A;
  readonly result: R;
}

/** The commands of the backend's registry (`src/commands/*_commands.cpp`). */
export interface BackendCommands {
  get_app_info: Command<None, AppInfo>;
  get_app_config: Command<None, AppConfig>;
  open_external: Command<{ readonly url: string }, null>;
  open_system_uri: Command<{ readonly uri: string }, null>;
  /** A mail draft to the preset's support address; the page gives only the words. */
  open_support_mail: Command<{ readonly subject: string; readonly body: string }, null>;

  run_env_checks: Command<None, EnvSnapshot>;
  run_env_check: Command<{ readonly id: CheckId | string }, CheckResult>;
  diagnose: Command<{ readonly request: DiagnoseRequest }, readonly Diagnosis[]>;

  plan_path_repair: Command<{ readonly dir: string }, PathRepairPlan>;
  apply_path_repair: Command<{ readonly plan: PathRepairPlan }, PathRepairResult>;
  plan_env_cleanup: Command<{ readonly names: readonly string[] }, EnvCleanupPlan>;
  apply_env_cleanup: Command<{ readonly plan: EnvCleanupPlan }, EnvCleanupResult>;
  plan_ca_file: Command<{ readonly file: string }, CaFilePlan>;
  apply_ca_file: Command<{ readonly plan: CaFilePlan }, CaFileResult>;

  plan_install: Command<{ readonly target: InstallTarget; readonly excludeRegistry?: string | null }, InstallPlan>;
  start_install: Command<{ readonly plan: InstallPlan }, { readonly jobId: string }>;
  cancel_install: Command<{ readonly jobId: string }, null>;
  fetch_installer_release: Command<{ readonly target: InstallTarget }, InstallerRelease>;
  fetch_node_archive: Command<None, InstallerRelease>;
  download_file: Command<
    {
      readonly request: {
        readonly jobId: string;
        readonly url: string;
        readonly fileName: string;
        readonly expectedSha256?: string | null;
        readonly kind?: 'node' | 'cc-switch' | 'codex-app' | null;
      };
    },
    DownloadResult
  >;
  plan_installer_run: Command<{ readonly target: InstallTarget; readonly path: string; readonly sha256?: string | null }, InstallPlan>;
  open_downloaded_file: Command<{ readonly path: string; readonly sha256?: string | null }, null>;
  show_downloaded_file: Command<{ readonly path: string }, null>;
  plan_appimage_placement: Command<{ readonly path: string }, AppImagePlacement>;
  apply_appimage_placement: Command<{ readonly plan: AppImagePlacement }, PlacementOutcome>;
  plan_node_archive_install: Command<{ readonly path: string; readonly sha256: string }, NodeArchiveProposal>;
  apply_node_archive_install: Command<{ readonly plan: NodeArchivePlan; readonly path: PathRepairPlan }, NodeArchiveApplied>;

  codex_fast_ui_status: Command<None, FastUiStatus>;
  plan_codex_fast_ui: Command<{ readonly action: FastUiAction }, FastUiPlan>;
  start_codex_fast_ui: Command<{ readonly plan: FastUiPlan }, { readonly jobId: string }>;

  get_codex_config_template: Command<
    {
      readonly request: {
        readonly providerName: string;
        readonly baseUrl: string;
        readonly model: string;
        readonly reasoningEffort: string;
        readonly autoCompactScope: AutoCompactScope;
      };
    },
    string
  >;
  codex_config_status: Command<{ readonly template?: string | null }, CodexConfigStatus>;
  apply_codex_config: Command<{ readonly request: { readonly content: string } }, CodexConfigApplied>;
  restore_codex_config: Command<None, CodexConfigApplied>;
  preview_cc_switch_import: Command<{ readonly request: CcSwitchImportRequest }, CcSwitchImportPreview>;
  open_cc_switch_import: Command<{ readonly request: CcSwitchImportRequest }, null>;
  get_cc_switch_link_handler: Command<None, CcSwitchLinkHandler>;
  get_config_guide: Command<{ readonly tool: GuideToolId }, ConfigGuide>;
  preview_effective_url: Command<{ readonly url: string; readonly tool: GuideToolId }, UrlPreview>;
  validate_api_key: Command<{ readonly key: string }, KeyValidation>;

  test_connectivity: Command<{ readonly request: GatewayProbeRequest }, ConnectivityReport>;
  list_gateway_models: Command<{ readonly request: GatewayProbeRequest }, ModelList>;
  verify_setup: Command<
    {
      readonly request: {
        readonly tool: string;
        readonly gateway: GatewayProbeRequest | null;
        /** Also ask the installed tool itself for one answer (opt-in: it uses the key's quota). */
        readonly realTool?: boolean;
      };
    },
    FullVerifyResult
  >;
  list_running_terminals: Command<None, readonly TerminalProcess[]>;

  fetch_docs_index: Command<{ readonly lang: string }, DocsIndex>;
  fetch_doc_page: Command<{ readonly id: string; readonly lang: string }, DocPage>;

  build_diagnostic_report: Command<
    {
      readonly snapshot: EnvSnapshot | null;
      readonly diagnoses: readonly Diagnosis[];
      readonly verify: readonly VerifyResult[];
    },
    { readonly markdown: string; readonly summary: string }
  >;
  save_diagnostic_report: Command<{ readonly path: string; readonly markdown: string }, null>;

  plan_terminal_launch: Command<{ readonly tool: ToolId; readonly dir: string }, TerminalLaunchPlan>;
  start_terminal_launch: Command<{ readonly plan: TerminalLaunchPlan }, null>;

  track_event: Command<{ readonly event: TelemetryEvent }, null>;
  set_telemetry_enabled: Command<{ readonly enabled: boolean }, TelemetryStatus>;
  get_telemetry_status: Command<None, TelemetryStatus>;
}

/** The desktop window's own services (`shell:` names); the browser bridge has none of them. */
export interface ShellCommands {
  'shell:save_file_dialog': Command<
    {
      readonly defaultName: string;
      readonly filters: readonly { readonly name: string; readonly extensions: readonly string[] }[];
    },
    string | null
  >;
  /** The folder the user picked, or null when the dialog was cancelled. */
  'shell:choose_folder_dialog': Command<None, string | null>;
}

export type Commands = BackendCommands & ShellCommands;
export type CommandName = keyof Commands;
export type ArgsOf<N extends CommandName> = Commands[N]['args'];
export type ResultOf<N extends CommandName> = Commands[N]['result'];

/** The arguments may be left out where every member is optional. */
export type Call = <N extends CommandName>(name: N, args?: ArgsOf<N>) => Promise<ResultOf<N>>;

/** Runs a command on the backend through the channel in use. */
export const call: Call = <N extends CommandName>(name: N, args?: ArgsOf<N>) =>
  invoke<ResultOf<N>>(name, args as Args | undefined);

/**
 * Every backend name, listed once more at run time for the name-agreement test; the two type
 * checks below keep this list and `BackendCommands` the same set.
 */
export const BACKEND_COMMAND_NAMES = [
  'get_app_info',
  'get_app_config',
  'open_external',
  'open_system_uri',
  'open_support_mail',
  'run_env_checks',
  'run_env_check',
  'diagnose',
  'plan_path_repair',
  'apply_path_repair',
  'plan_env_cleanup',
  'apply_env_cleanup',
  'plan_ca_file',
  'apply_ca_file',
  'plan_install',
  'start_install',
  'cancel_install',
  'fetch_installer_release',
  'fetch_node_archive',
  'download_file',
  'plan_installer_run',
  'open_downloaded_file',
  'show_downloaded_file',
  'plan_appimage_placement',
  'apply_appimage_placement',
  'plan_node_archive_install',
  'apply_node_archive_install',
  'codex_fast_ui_status',
  'plan_codex_fast_ui',
  'start_codex_fast_ui',
  'get_codex_config_template',
  'codex_config_status',
  'apply_codex_config',
  'restore_codex_config',
  'preview_cc_switch_import',
  'open_cc_switch_import',
  'get_cc_switch_link_handler',
  'get_config_guide',
  'preview_effective_url',
  'validate_api_key',
  'test_connectivity',
  'list_gateway_models',
  'verify_setup',
  'list_running_terminals',
  'fetch_docs_index',
  'fetch_doc_page',
  'build_diagnostic_report',
  'save_diagnostic_report',
  'plan_terminal_launch',
  'start_terminal_launch',
  'track_event',
  'set_telemetry_enabled',
  'get_telemetry_status',
] as const satisfies readonly (keyof BackendCommands)[];

type Unlisted = Exclude<keyof BackendCommands, (typeof BACKEND_COMMAND_NAMES)[number]>;
const everyNameListed: [Unlisted] extends [never] ? true : Unlisted = true;
void everyNameListed;

/**
 * KNOWN GAPS: names the interface calls that the backend does not register yet. Empty: every
 * name the interface knows is registered; a name added here must be removed once it lands.
 */
export const KNOWN_GAPS: readonly (keyof BackendCommands)[] = [];
