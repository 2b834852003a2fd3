// Records of the configuration guide: the steps per tool, the address and key previews, and the
// CC Switch import.
import type { GatewayProtocol } from './types';

export type GuideToolId = 'codex' | 'claude-code';
export type AccountPath = 'chatgpt_login' | 'api_key';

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

/** Answer of `preview_effective_url`. */
export interface UrlPreview {
  readonly input: string;
  readonly effectiveUrl: string;
  readonly rule: string;
  readonly warnings: readonly string[];
}

/** Answer of `validate_api_key`. */
export interface KeyValidation {
  readonly valid: boolean;
  readonly issues: readonly string[];
  readonly length: number;
}

export interface CcSwitchImportRequest {
  readonly tool: GuideToolId;
  readonly providerName: string;
  readonly baseUrl: string;
  readonly apiKey: string;
  readonly model: string;
}

/** Answer of `preview_cc_switch_import`. */
/** How the link reaches CC Switch, and so who else on this computer could read it on the way. */
export type LinkRoute = 'session_bus' | 'handler_arguments' | 'opener_arguments';

export interface CcSwitchImportPreview {
  readonly displayUrl: string;
  readonly app: string;
  readonly route: LinkRoute;
}

/**
 * Answer of `get_cc_switch_link_handler`: whether a program on this computer takes CC Switch's
 * import links (`program` names it), so the one-click import can reach anything at all.
 */
export interface CcSwitchLinkHandler {
  readonly available: boolean;
  readonly program: string | null;
}
