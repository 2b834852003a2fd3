import { setTelemetryEnabled, telemetryConfigured, trackEvent } from '../lib/telemetry';
import { call, type Call } from '../lib/commands';
import type { AppConfig } from '../lib/types';

/**
 * "Start checks": with a telemetry endpoint, first pass on the user's choice, then report the
 * start (both awaited, failures ignored); then move on to the environment check.
 */
export async function startWizard(
  config: AppConfig | null,
  telemetryOptIn: boolean,
  goTo: (step: 'env_check') => void,
  invoke: Call = call,
): Promise<void> {
  if (telemetryConfigured(config)) {
    await setTelemetryEnabled(telemetryOptIn, invoke);
    await trackEvent({ name: 'wizard_start', step: 'welcome' }, invoke);
  }
  goTo('env_check');
}
