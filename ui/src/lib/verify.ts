// Records of the full verification of one tool: its command, the gateway and open terminals.
import type { Diagnosis } from './diagnoses';
import type { GatewayCheck } from './probe';
import type { ToolId } from './steps';
import type { GatewayProtocol } from './types';

export type ErrorClass = string;

export interface CliCheck {
  readonly ok: boolean;
  readonly version: string | null;
  readonly path: string | null;
  readonly outputTail: string | null;
  readonly errorClass: ErrorClass | null;
}

/** One entry of `list_running_terminals`. */
export interface TerminalProcess {
  readonly pid: number;
  readonly name: string;
}

/**
 * What the tool itself will send, read from its own configuration. Each `…From` names where the
 * value was found, empty when it was not set; an empty model means the tool's built-in default.
 */
export interface ToolGatewayConfig {
  readonly tool: string;
  readonly configured: boolean;
  readonly baseUrl: string;
  readonly baseUrlFrom: string;
  /** Masked by the backend; the key itself never reaches the page. */
  readonly keyMasked: string | null;
  readonly keyFrom: string;
  readonly model: string;
  readonly modelFrom: string;
  readonly protocol: GatewayProtocol;
  readonly auth: 'bearer' | 'x-api-key';
}

/** Answer of `verify_setup`. */
export interface FullVerifyResult {
  readonly tool: ToolId;
  readonly cli: CliCheck;
  readonly config: ToolGatewayConfig;
  /** The probe made with `config`, as the tool would make it; null when the tool is not configured. */
  readonly gateway: GatewayCheck | null;
  /** The probe made with the values typed on the page, for comparison only. */
  readonly pageGateway: GatewayCheck | null;
  readonly runningTerminals: readonly TerminalProcess[];
  readonly ok: boolean;
  readonly diagnoses: readonly Diagnosis[];
}
