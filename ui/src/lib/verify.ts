// Records of the full verification of one tool: its command, the gateway and open terminals.
import type { Diagnosis } from './diagnoses';
import type { GatewayCheck } from './probe';
import type { ToolId } from './steps';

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

/** Answer of `verify_setup`. */
export interface FullVerifyResult {
  readonly tool: ToolId;
  readonly cli: CliCheck;
  readonly gateway: GatewayCheck | null;
  readonly runningTerminals: readonly TerminalProcess[];
  readonly ok: boolean;
  readonly diagnoses: readonly Diagnosis[];
}
