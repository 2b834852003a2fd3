// What one tool panel of the configure page does with the backend. The page creates one per
// panel visit; leaving the panel drops its values. The key is the session's: both tools' panels
// and the verify page share it, so it is read from and written to the session key store.
import type { Call } from '../../lib/commands';
import { createCallTracker, IDLE, type CallState } from '../../lib/callTracker';
import type { CheckResult } from '../../lib/checks';
import { createStore } from '../../lib/store';
import { initialPanelState, liveValues, reducePanel, type PanelEvent, type PanelState, type ValueField } from './panelState';
import { canImport, fillKey, importRequest, probeRequest } from './rules';
import type { AutoCompactScope, CodexConfigApplied, CodexConfigStatus } from '../../lib/codexConfig';
import type { AccountPath, CcSwitchImportPreview, CcSwitchLinkHandler, ConfigGuide, GuideToolId } from '../../lib/guide';
import type { ConnectivityReport, ModelList } from '../../lib/probe';
import type { SessionKeyStore } from '../../stores/sessionKey';

/** Typing in the values card or the editor sends one call after a pause, not one per key. */
export const DEBOUNCE_MS = 250;

export interface ConfigureDeps {
  readonly invoke: Call;
  readonly sessionKey: Pick<SessionKeyStore, 'getState' | 'set'>;
}

export interface PanelView {
  readonly panel: PanelState;
  readonly guide: CallState<ConfigGuide>;
  readonly test: CallState<ConnectivityReport>;
  readonly models: CallState<ModelList>;
  /** Whether anything on this computer takes CC Switch's import links. */
  readonly handler: CallState<CcSwitchLinkHandler>;
  readonly preview: CallState<CcSwitchImportPreview>;
  readonly open: CallState<null>;
  readonly status: CallState<CodexConfigStatus>;
  readonly apply: CallState<CodexConfigApplied>;
  readonly restore: CallState<CodexConfigApplied>;
  readonly stepChecks: Readonly<Record<string, CallState<CheckResult>>>;
}

const initialView = (): PanelView => ({
  panel: initialPanelState(),
  guide: IDLE,
  test: IDLE,
  models: IDLE,
  handler: IDLE,
  preview: IDLE,
  open: IDLE,
  status: IDLE,
  apply: IDLE,
  restore: IDLE,
  stepChecks: {},
});

type CallKey = 'guide' | 'test' | 'models' | 'handler' | 'preview' | 'open' | 'status' | 'apply' | 'restore';

export function createPanelController(tool: GuideToolId, deps: ConfigureDeps) {
  const store = createStore<PanelView>(initialView());
  const dispatch = (event: PanelEvent) => store.setState((s) => ({ panel: reducePanel(s.panel, event) }));
  const panel = () => store.getState().panel;
  const track = <T>(key: CallKey) => createCallTracker<T>((state) => store.setState({ [key]: state } as Partial<PanelView>));

  const calls = {
    guide: track<ConfigGuide>('guide'),
    test: track<ConnectivityReport>('test'),
    models: track<ModelList>('models'),
    handler: track<CcSwitchLinkHandler>('handler'),
    preview: track<CcSwitchImportPreview>('preview'),
    open: track<null>('open'),
    status: track<CodexConfigStatus>('status'),
    apply: track<CodexConfigApplied>('apply'),
    restore: track<CodexConfigApplied>('restore'),
  };
  // The template's failures show nothing, so it keeps no visible state.
  const templateCall = createCallTracker<string>(() => undefined);
  const stepCalls = new Map<string, ReturnType<typeof createCallTracker<CheckResult>>>();
  const allCalls = () => [...Object.values(calls), templateCall, ...stepCalls.values()];

  let templateTimer: ReturnType<typeof setTimeout> | undefined;
  let statusTimer: ReturnType<typeof setTimeout> | undefined;
  const isCodex = tool === 'codex';
  const guide = () => store.getState().guide.data;

  function enter(): void {
    for (const call of allCalls()) call.setShown(true);
    // The key typed in the other tool's panel or on the verify page is this session's key too.
    dispatch({ type: 'key', value: deps.sessionKey.getState().apiKey });
    void loadGuide();
    void checkHandler();
  }

  function leave(): void {
    for (const call of allCalls()) call.setShown(false);
    clearTimeout(templateTimer);
    clearTimeout(statusTimer);
    // The panel's values go with it; the key stays only in the session's memory.
    store.setState(initialView());
  }

  async function loadGuide(): Promise<void> {
    await calls.guide.run(() => deps.invoke('get_config_guide', { tool }), {
      onSuccess: (loaded) => {
        dispatch({ type: 'guide_loaded', guide: loaded });
        if (isCodex) {
          void generateTemplate();
          void refreshStatus();
        }
      },
    });
  }

  // ---- values ----

  function setPath(path: AccountPath): void {
    dispatch({ type: 'path', path });
  }

  function setField(field: ValueField, value: string): void {
    dispatch({ type: 'field', field, value });
    scheduleTemplate();
  }

  function setKey(value: string): void {
    dispatch({ type: 'key', value });
    deps.sessionKey.set(value);
    scheduleStatus();
  }

  /** Empties the key for the whole session and forgets what was learnt with it. */
  function clearKey(): void {
    setKey('');
    calls.test.reset();
  }

  function pickModel(model: string): void {
    dispatch({ type: 'model_picked', model });
    scheduleTemplate();
  }

  // ---- gateway ----

  function protocol() {
    return guide()?.preset.protocol ?? 'responses';
  }

  function testConnectivity(): Promise<ConnectivityReport | undefined> {
    const request = probeRequest(liveValues(panel()), panel().apiKey, protocol(), true);
    return calls.test.run(() => deps.invoke('test_connectivity', { request }));
  }

  function fetchModels(): Promise<ModelList | undefined> {
    const request = probeRequest(liveValues(panel()), panel().apiKey, protocol(), false);
    return calls.models.run(() => deps.invoke('list_gateway_models', { request }));
  }

  // ---- CC Switch import ----

  /** Asks again, e.g. after CC Switch was installed: the one-click import is offered only with a handler. */
  function checkHandler(): Promise<CcSwitchLinkHandler | undefined> {
    return calls.handler.run(() => deps.invoke('get_cc_switch_link_handler'));
  }

  const hasHandler = () => store.getState().handler.data?.available === true;

  function currentImportRequest() {
    return importRequest(tool, liveValues(panel()), panel().apiKey);
  }

  async function startImport(): Promise<void> {
    // A link handed to a desktop where nothing takes it is lost, whatever the opener answers.
    if (!hasHandler() || !canImport(liveValues(panel()), panel().apiKey)) return;
    dispatch({ type: 'import_started' });
    calls.open.reset();
    const request = currentImportRequest();
    await calls.preview.run(
      () => deps.invoke('preview_cc_switch_import', { request }),
      { onSuccess: (preview) => dispatch({ type: 'import_previewed', preview }) },
    );
  }

  async function confirmImport(): Promise<void> {
    const request = currentImportRequest();
    await calls.open.run(async () => {
      await deps.invoke('open_cc_switch_import', { request });
      return null;
    }, { onSuccess: () => dispatch({ type: 'import_closed', sent: true }) });
  }

  function cancelImport(): void {
    calls.open.reset();
    dispatch({ type: 'import_closed', sent: false });
  }

  // ---- step checks ----

  function checkStep(stepId: string, checkId: string): Promise<CheckResult | undefined> {
    let call = stepCalls.get(stepId);
    if (!call) {
      call = createCallTracker<CheckResult>((state) =>
        store.setState((s) => ({ stepChecks: { ...s.stepChecks, [stepId]: state } })),
      );
      stepCalls.set(stepId, call);
    }
    return call.run(() => deps.invoke('run_env_check', { id: checkId }));
  }

  // ---- Codex template and file ----

  function scheduleTemplate(): void {
    if (!isCodex || panel().template.edited) return;
    clearTimeout(templateTimer);
    templateTimer = setTimeout(() => void generateTemplate(), DEBOUNCE_MS);
  }

  async function generateTemplate(): Promise<void> {
    const p = panel();
    const request = {
      providerName: p.providerName.trim(),
      baseUrl: p.baseUrl.trim(),
      model: p.model.trim(),
      reasoningEffort: (guide()?.preset.reasoningEffortHint ?? '').trim(),
      autoCompactScope: p.template.scope,
    };
    await templateCall.run(() => deps.invoke('get_codex_config_template', { request }), {
      onSuccess: (text) => {
        dispatch({ type: 'template_generated', text });
        scheduleStatus();
      },
    });
  }

  function setScope(scope: AutoCompactScope): void {
    dispatch({ type: 'scope', scope });
    scheduleTemplate();
  }

  function editTemplate(text: string): void {
    clearTimeout(templateTimer);
    dispatch({ type: 'template_edited', text });
    scheduleStatus();
  }

  function regenerateTemplate(): Promise<void> {
    dispatch({ type: 'template_regenerate' });
    return generateTemplate();
  }

  /** The text that would be written: the key filled in. */
  function filledText(): string {
    return fillKey(panel().template.text, panel().apiKey);
  }

  function scheduleStatus(): void {
    if (!isCodex) return;
    clearTimeout(statusTimer);
    statusTimer = setTimeout(() => void refreshStatus(), DEBOUNCE_MS);
  }

  function refreshStatus(): Promise<CodexConfigStatus | undefined> {
    clearTimeout(statusTimer);
    const p = panel();
    const template = p.apiKey.trim() && p.template.text ? filledText() : null;
    return calls.status.run(() => deps.invoke('codex_config_status', { template }));
  }

  function pressApply(): void {
    dispatch({ type: 'apply_pressed' });
    if (panel().applyDialog) calls.apply.reset();
  }

  async function confirmApply(): Promise<void> {
    const content = filledText();
    await calls.apply.run(
      () => deps.invoke('apply_codex_config', { request: { content } }),
      {
        onSuccess: (result) => {
          dispatch({ type: 'applied', result });
          void refreshStatus();
        },
      },
    );
  }

  function pressRestore(): void {
    calls.restore.reset();
    dispatch({ type: 'restore_pressed' });
  }

  async function confirmRestore(): Promise<void> {
    await calls.restore.run(() => deps.invoke('restore_codex_config'), {
      onSuccess: (result) => {
        dispatch({ type: 'restored', result });
        void refreshStatus();
      },
    });
  }

  return {
    store,
    tool,
    enter,
    leave,
    loadGuide,
    setPath,
    setField,
    setKey,
    clearKey,
    pickModel,
    testConnectivity,
    fetchModels,
    checkHandler,
    startImport,
    confirmImport,
    cancelImport,
    checkStep,
    setScope,
    editTemplate,
    regenerateTemplate,
    filledText,
    refreshStatus,
    pressApply,
    closeApply: () => dispatch({ type: 'apply_closed' }),
    confirmApply,
    pressRestore,
    closeRestore: () => dispatch({ type: 'restore_closed' }),
    confirmRestore,
  };
}

export type PanelController = ReturnType<typeof createPanelController>;
