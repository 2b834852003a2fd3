// What one verification card does with the backend: the verification with its optional gateway
// request and real-tool run, the terminal re-check and the full diagnosis. The page creates one
// per card and visit. The key is the session's (typed once, on the configure page or here).
import type { Call } from '../../lib/commands';
import { createCallTracker, IDLE, type CallState } from '../../lib/callTracker';
import type { EnvSnapshot } from '../../lib/checks';
import type { Diagnosis } from '../../lib/diagnoses';
import type { ToolId } from '../../lib/steps';
import { createStore } from '../../lib/store';
import type { TelemetryEvent } from '../../lib/telemetry';
import type { SessionKeyStore } from '../../stores/sessionKey';
import type { FullVerifyResult, TerminalProcess } from '../../lib/verify';
import { symptomsOf, verifyTelemetry, type GatewayDefaults } from './rules';

export interface CardDeps {
  readonly invoke: Call;
  readonly getSnapshot: () => EnvSnapshot | null;
  readonly getResult: () => FullVerifyResult | null;
  readonly setResult: (result: FullVerifyResult) => void;
  readonly track: (event: Pick<TelemetryEvent, 'name'> & Partial<TelemetryEvent>) => Promise<void>;
  readonly now: () => number;
  readonly sessionKey: Pick<SessionKeyStore, 'getState' | 'set' | 'clear'>;
}

export interface CardState {
  readonly gatewayOn: boolean;
  readonly baseUrl: string;
  readonly model: string;
  /** The key field is open for a new key; otherwise a session key shows masked. */
  readonly changingKey: boolean;
  readonly keyVisible: boolean;
  /** Opt-in: also ask the installed tool itself for one answer. */
  readonly realToolOn: boolean;
  readonly missingFields: boolean;
  readonly diagnosisOpen: boolean;
  readonly merged: readonly Diagnosis[];
  readonly rechecked: readonly TerminalProcess[] | null;
  readonly verify: CallState<FullVerifyResult>;
  readonly terminals: CallState<readonly TerminalProcess[]>;
  readonly diagnosis: CallState<readonly Diagnosis[]>;
}

export function initialCardState(defaults: GatewayDefaults, stored: FullVerifyResult | null, sessionKey = ''): CardState {
  return {
    // A key typed earlier in this session is used for the comparison without asking again.
    gatewayOn: sessionKey !== '',
    baseUrl: defaults.baseUrl,
    model: defaults.model,
    changingKey: sessionKey === '',
    keyVisible: false,
    realToolOn: false,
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
  const store = createStore<CardState>(initialCardState(defaults, deps.getResult(), deps.sessionKey.getState().apiKey));
  const verifyCall = createCallTracker<FullVerifyResult>((verify) => store.setState({ verify }));
  const terminalsCall = createCallTracker<readonly TerminalProcess[]>((terminals) => store.setState({ terminals }));
  const diagnosisCall = createCallTracker<readonly Diagnosis[]>((diagnosis) => store.setState({ diagnosis }));
  const trackers = [verifyCall, terminalsCall, diagnosisCall];

  function verify(): void {
    const s = store.getState();
    const baseUrl = s.baseUrl.trim();
    const model = s.model.trim();
    const apiKey = deps.sessionKey.getState().apiKey;
    if (s.gatewayOn && (baseUrl === '' || model === '' || apiKey === '')) {
      store.setState({ missingFields: true });
      return;
    }
    const gateway = s.gatewayOn ? { baseUrl, apiKey, model, protocol: defaults.protocol } : null;
    // A key just typed folds into its masked form: it is not kept on screen.
    store.setState({ missingFields: false, changingKey: apiKey === '', keyVisible: false });
    const startedAt = deps.now();
    const request = { tool, gateway, realTool: s.realToolOn };
    void verifyCall.run(() => deps.invoke('verify_setup', { request }), {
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

  /** The session's key, typed here: the configure panels use it too. */
  function setKey(value: string): void {
    deps.sessionKey.set(value);
    // The field stays open while typing; it folds into the masked key with the next verification.
    store.setState({ changingKey: true });
  }

  /** Forgets the session's key and opens the field for another one. */
  function changeKey(): void {
    deps.sessionKey.clear();
    store.setState({ changingKey: true, keyVisible: false });
  }

  return {
    store,
    verify,
    setKey,
    changeKey,
    recheckTerminals,
    runDiagnosis,
    leave: () => trackers.forEach((t) => t.setShown(false)),
    enter: () => trackers.forEach((t) => t.setShown(true)),
    set: (patch: Partial<Pick<CardState, 'gatewayOn' | 'baseUrl' | 'model' | 'keyVisible' | 'realToolOn' | 'diagnosisOpen'>>) =>
      store.setState(patch),
  };
}

export type VerifyCardController = ReturnType<typeof createVerifyCardController>;
