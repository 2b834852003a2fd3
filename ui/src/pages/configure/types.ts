// Records the configure page reads from the backend.
import type { GatewayProtocol } from '../../lib/types';

export type GuideToolId = 'codex' | 'claude-code';
export type AccountPath = 'chatgpt_login' | 'api_key';
export type AutoCompactScope = 'body_after_prefix' | 'total';

export interface GuideStep {
  readonly id: string;
  readonly code: string;
  readonly params: Readonly<Record<string, string>>;
  readonly copyValue: string | null;
  readonly verifyCheck: string | null;
  readonly branch: AccountPath | null;
}

/** Answer of `get_config_guide`. */
export interface ConfigGuide {
  readonly tool: GuideToolId;
  readonly preset: {
    readonly providerName: string;
    readonly baseUrl: string;
    readonly protocol: GatewayProtocol;
    readonly modelHint: string;
    readonly reasoningEffortHint: string;
  };
  readonly steps: readonly GuideStep[];
}

export interface UrlPreview {
  readonly input: string;
  readonly effectiveUrl: string;
  readonly rule: string;
  readonly warnings: readonly string[];
}

export interface KeyValidation {
  readonly valid: boolean;
  readonly issues: readonly string[];
  readonly length: number;
}

export interface GatewayCheck {
  readonly ok: boolean;
  readonly httpStatus: number | null;
  readonly latencyMs: number | null;
  readonly errorClass: string | null;
  readonly message: string | null;
}

/** Answer of `list_gateway_models`. */
export interface ModelList {
  readonly gateway: GatewayCheck;
  readonly models: readonly string[];
}

/** Answer of `test_connectivity`. */
export interface ConnectivityReport {
  readonly url: UrlPreview;
  readonly key: KeyValidation;
  readonly models: ModelList | null;
  readonly gateway: GatewayCheck | null;
}

export interface GatewayProbeRequest {
  readonly baseUrl: string;
  readonly apiKey: string;
  readonly model: string;
  readonly protocol: GatewayProtocol;
}

export interface CcSwitchImportRequest {
  readonly tool: GuideToolId;
  readonly providerName: string;
  readonly baseUrl: string;
  readonly apiKey: string;
  readonly model: string;
}

/** Answer of `preview_cc_switch_import`. */
export interface CcSwitchImportPreview {
  readonly displayUrl: string;
  readonly app: string;
}

/** Answer of `codex_config_status`. */
export interface CodexConfigStatus {
  readonly path: string;
  readonly exists: boolean;
  readonly currentRedacted: string | null;
  readonly backups: readonly string[];
  readonly matchesTemplate: boolean | null;
}

/** Answer of `apply_codex_config` and `restore_codex_config`. */
export interface CodexConfigApplied {
  readonly path: string;
  readonly backupPath: string | null;
  readonly bytes: number;
}
