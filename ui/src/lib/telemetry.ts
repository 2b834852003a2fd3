import type { StepId } from './steps';
import { call, type Call } from './commands';
import type { AppConfig } from './types';

/** Every event carries all six fields; those that do not apply are null. */
export interface TelemetryEvent {
  readonly name: string;
  readonly step: StepId | null;
  readonly status: string | null;
  readonly durationMs: number | null;
  readonly errorClass: string | null;
  readonly ruleId: string | null;
}

/** What the telemetry commands answer: the user's choice and the queue, never an event. */
export interface TelemetryStatus {
  readonly enabled: boolean;
  readonly configured: boolean;
  readonly queued: number;
  readonly sessionId: string;
}

/** Whether the preset names a telemetry endpoint (the backend ignores one of blanks too). */
export function telemetryConfigured(config: AppConfig | null | undefined): boolean {
  const endpoint = config?.telemetry?.endpoint;
  return typeof endpoint === 'string' && endpoint.trim() !== '';
}

/**
 * Reports one event. The backend decides whether it is sent (the user's opt-in); a failure
 * here never reaches the user.
 */
export async function trackEvent(
  event: Pick<TelemetryEvent, 'name'> & Partial<TelemetryEvent>,
  invoke: Call = call,
): Promise<void> {
  const full: TelemetryEvent = {
    name: event.name,
    step: event.step ?? null,
    status: event.status ?? null,
    durationMs: event.durationMs == null ? null : Math.max(0, Math.round(event.durationMs)),
    errorClass: event.errorClass ?? null,
    ruleId: event.ruleId ?? null,
  };
  try {
    await invoke('track_event', { event: full });
  } catch {
    // Telemetry is best effort.
  }
}

export async function setTelemetryEnabled(enabled: boolean, invoke: Call = call): Promise<void> {
  try {
    await invoke('set_telemetry_enabled', { enabled });
  } catch {
    // Telemetry is best effort.
  }
}
