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

/**
 * The installed tool itself asked for one answer through the gateway (opt-in). `skipped` names why
 * it was not run: the command does not run, or the tool has no gateway of its own to ask.
 */
export interface RealToolRun {
  readonly status: 'answered' | 'failed' | 'timed_out' | 'skipped';
  readonly skipReason: 'cli_failed' | 'not_configured' | null;
  /** How it was started, for the user to repeat by hand; never holds the key. */
  readonly command: string;
  /** The first words of the answer, redacted. */
  readonly answer: string | null;
  /** The tool's last lines when no answer came, redacted. */
  readonly outputTail: string | null;
  readonly durationMs: number | null;
  readonly timeLimitMs: number;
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
  /** The real tool's run; null when it was not asked for. */
  readonly realRun: RealToolRun | null;
  readonly runningTerminals: readonly TerminalProcess[];
  readonly ok: boolean;
  readonly diagnoses: readonly Diagnosis[];
}
