// What one verification card does with the backend: the verification with its optional gateway
// request, the terminal re-check and the full diagnosis. The page creates one per card and visit.
import type { Call } from '../../lib/commands';
import { createCallTracker, IDLE, type CallState } from '../../lib/callTracker';
import type { EnvSnapshot } from '../../lib/checks';
import type { Diagnosis } from '../../lib/diagnoses';
import type { ToolId } from '../../lib/steps';
import { createStore } from '../../lib/store';
import type { TelemetryEvent } from '../../lib/telemetry';
import type { FullVerifyResult, TerminalProcess } from '../../lib/verify';
import { symptomsOf, verifyTelemetry, type GatewayDefaults } from './rules';

export interface CardDeps {
  readonly invoke: Call;
  readonly getSnapshot: () => EnvSnapshot | null;
  readonly getResult: () => FullVerifyResult | null;
  readonly setResult: (result: FullVerifyResult) => void;
  readonly track: (event: Pick<TelemetryEvent, 'name'> & Partial<TelemetryEvent>) => Promise<void>;
  readonly now: () => number;
}

export interface CardState {
  readonly gatewayOn: boolean;
  readonly baseUrl: string;
  readonly model: string;
  readonly apiKey: string;
  readonly missingFields: boolean;
  readonly diagnosisOpen: boolean;
  readonly merged: readonly Diagnosis[];
  readonly rechecked: readonly TerminalProcess[] | null;
  readonly verify: CallState<FullVerifyResult>;
  readonly terminals: CallState<readonly TerminalProcess[]>;
  readonly diagnosis: CallState<readonly Diagnosis[]>;
}

export function initialCardState(defaults: GatewayDefaults, stored: FullVerifyResult | null): CardState {
  return {
    gatewayOn: false,
    baseUrl: defaults.baseUrl,
    model: defaults.model,
    apiKey: '',
    missingFields: false,
    diagnosisOpen: stored !== null && !stored.ok,
    merged: [],
    rechecked: null,
    verify: IDLE,
    terminals: IDLE,
    diagnosis: IDLE,
  };
}

export function createVerifyCardController(tool: ToolId, defaults: GatewayDefaults, deps: CardDeps) {
  const store = createStore<CardState>(initialCardState(defaults, deps.getResult()));
  const verifyCall = createCallTracker<FullVerifyResult>((verify) => store.setState({ verify }));
  const terminalsCall = createCallTracker<readonly TerminalProcess[]>((terminals) => store.setState({ terminals }));
  const diagnosisCall = createCallTracker<readonly Diagnosis[]>((diagnosis) => store.setState({ diagnosis }));
  const trackers = [verifyCall, terminalsCall, diagnosisCall];

  function verify(): void {
    const s = store.getState();
    const baseUrl = s.baseUrl.trim();
    const model = s.model.trim();
    if (s.gatewayOn && (baseUrl === '' || model === '' || s.apiKey === '')) {
      store.setState({ missingFields: true });
      return;
    }
    const gateway = s.gatewayOn ? { baseUrl, apiKey: s.apiKey, model, protocol: defaults.protocol } : null;
    // The key leaves the page with this one request.
    store.setState({ missingFields: false, apiKey: '' });
    const startedAt = deps.now();
    void verifyCall.run(() => deps.invoke('verify_setup', { request: { tool, gateway } }), {
      onSuccess: (result) => {
        deps.setResult(result);
        store.setState({ merged: [], rechecked: null, diagnosisOpen: !result.ok, diagnosis: IDLE });
        deps.track(verifyTelemetry(result, deps.now() - startedAt)).catch(() => {
          // Telemetry never gets in the user's way.
        });
      },
    });
  }

  function recheckTerminals(): void {
    void terminalsCall.run(() => deps.invoke('list_running_terminals'), {
      onSuccess: (list) => store.setState({ rechecked: list }),
    });
  }

  function runDiagnosis(): void {
    const result = deps.getResult();
    if (!result) return;
    const request = { symptoms: symptomsOf(result), snapshot: deps.getSnapshot() };
    void diagnosisCall.run(() => deps.invoke('diagnose', { request }), {
      onSuccess: (merged) => store.setState({ merged }),
    });
  }

  return {
    store,
    verify,
    recheckTerminals,
    runDiagnosis,
    leave: () => trackers.forEach((t) => t.setShown(false)),
    enter: () => trackers.forEach((t) => t.setShown(true)),
    set: (patch: Partial<Pick<CardState, 'gatewayOn' | 'baseUrl' | 'model' | 'apiKey' | 'diagnosisOpen'>>) =>
      store.setState(patch),
  };
}

export type VerifyCardController = ReturnType<typeof createVerifyCardController>;
