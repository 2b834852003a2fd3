import { setTelemetryEnabled, telemetryConfigured, trackEvent } from '../lib/telemetry';
import { invoke as backendInvoke } from '../lib/transport';
import type { AppConfig } from '../lib/types';

type Invoke = (name: string, args?: Readonly<Record<string, unknown>>) => Promise<unknown>;

/**
 * "Start checks": with a telemetry endpoint, first pass on the user's choice, then report the
 * start (both awaited, failures ignored); then move on to the environment check.
 */
export async function startWizard(
  config: AppConfig | null,
  telemetryOptIn: boolean,
  goTo: (step: 'env_check') => void,
  invoke: Invoke = backendInvoke,
): Promise<void> {
  if (telemetryConfigured(config)) {
    await setTelemetryEnabled(telemetryOptIn, invoke);
    await trackEvent({ name: 'wizard_start', step: 'welcome' }, invoke);
  }
  goTo('env_check');
}
