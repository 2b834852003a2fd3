// Records of the gateway probe: what is asked of the gateway and what it answered.
import type { KeyValidation, UrlPreview } from './guide';
import type { GatewayProtocol } from './types';

export interface GatewayProbeRequest {
  readonly baseUrl: string;
  readonly apiKey: string;
  readonly model: string;
  readonly protocol: GatewayProtocol;
}

/** One request to the gateway; `errorClass` names the kind of failure (such as "timeout"). */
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
