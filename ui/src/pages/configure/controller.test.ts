import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeCall } from '../../lib/transport.fixture';
import { createSessionKeyStore, type SessionKeyStore } from '../../stores/sessionKey';
import { createPanelController, DEBOUNCE_MS } from './controller';
import type { ConfigGuide } from '../../lib/guide';

const guide = (tool: ConfigGuide['tool']): ConfigGuide => ({
  tool,
  preset: { providerName: 'Q', baseUrl: 'https://gw/v1', protocol: 'responses', modelHint: 'gpt-5', reasoningEffortHint: ' high ' },
  steps: [],
});

const STATUS = { path: '/h/.codex/config.toml', exists: true, currentRedacted: '', backups: ['/h/b1'], matchesTemplate: null };

/** A backend that answers at once and records every call. */
function harness(
  tool: ConfigGuide['tool'] = 'codex',
  answers: Record<string, (args: any) => unknown> = {},
  sessionKey: SessionKeyStore = createSessionKeyStore(),
) {
  const calls: { name: string; args: any }[] = [];
  const table: Record<string, (args: any) => unknown> = {
    get_config_guide: () => guide(tool),
    get_cc_switch_link_handler: () => ({ available: true, program: 'cc-switch.desktop' }),
    get_codex_config_template: (args) => `model = "${args.request.model}"\nkey = "<API-KEY>"\n`,
    codex_config_status: () => STATUS,
    apply_codex_config: () => ({ path: STATUS.path, backupPath: '/h/b2', bytes: 10 }),
    restore_codex_config: () => ({ path: STATUS.path, backupPath: null, bytes: 10 }),
    ...answers,
  };
  const invoke = vi.fn(async (name: string, args?: any) => {
    calls.push({ name, args });
    const answer = table[name];
    if (!answer) throw { code: 'other', message: `no answer for ${name}`, params: {} };
    return answer(args);
  });
  const controller = createPanelController(tool, { invoke: fakeCall(invoke), sessionKey });
  const view = () => controller.store.getState();
  const argsOf = (name: string) => calls.filter((c) => c.name === name).at(-1)?.args;
  const count = (name: string) => calls.filter((c) => c.name === name).length;
  return { controller, view, calls, argsOf, count, sessionKey };
}

async function settle() {
  await vi.advanceTimersByTimeAsync(DEBOUNCE_MS + 1);
}

describe('configure panel controller', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('starts from the guide preset and generates the template', async () => {
    const h = harness();
    h.controller.enter();
    await settle();
    const panel = h.view().panel;
    expect(panel).toMatchObject({ path: 'api_key', providerName: 'Q', baseUrl: 'https://gw/v1', model: 'gpt-5', apiKey: '' });
    expect(h.argsOf('get_codex_config_template')).toEqual({
      request: { providerName: 'Q', baseUrl: 'https://gw/v1', model: 'gpt-5', reasoningEffort: 'high', autoCompactScope: 'body_after_prefix' },
    });
    expect(panel.template.text).toContain('model = "gpt-5"');
    // Without a key the status only reports presence and backups.
    expect(h.argsOf('codex_config_status')).toEqual({ template: null });
  });

  it('debounces the template and leaves an edited one alone', async () => {
    const h = harness();
    h.controller.enter();
    await settle();
    const before = h.count('get_codex_config_template');
    h.controller.setField('model', 'a');
    h.controller.setField('model', 'ab');
    await settle();
    expect(h.count('get_codex_config_template')).toBe(before + 1);
    expect(h.view().panel.template.text).toContain('model = "ab"');

    h.controller.editTemplate('mine = 1\n');
    h.controller.pickModel('gpt-x');
    await settle();
    expect(h.view().panel.template).toMatchObject({ text: 'mine = 1\n', edited: true });
    expect(h.view().panel.model).toBe('gpt-x');

    await h.controller.regenerateTemplate();
    expect(h.view().panel.template).toMatchObject({ edited: false });
    expect(h.view().panel.template.text).toContain('model = "gpt-x"');
  });

  it('sends the filled text to the status and apply, never without a key', async () => {
    const h = harness();
    h.controller.enter();
    await settle();
    h.controller.setKey('   ');
    h.controller.pressApply();
    expect(h.view().panel).toMatchObject({ needsKey: true, applyDialog: false });

    h.controller.setKey(' sk-canary0123456789 ');
    expect(h.view().panel.needsKey).toBe(false);
    await settle();
    expect(h.argsOf('codex_config_status').template).toContain('key = "sk-canary0123456789"');

    h.controller.pressApply();
    expect(h.view().panel.applyDialog).toBe(true);
    await h.controller.confirmApply();
    expect(h.argsOf('apply_codex_config')).toEqual({ request: { content: 'model = "gpt-5"\nkey = "sk-canary0123456789"\n' } });
    expect(h.view().panel).toMatchObject({ applyDialog: false, applied: { backupPath: '/h/b2' }, restored: null });

    h.controller.pressRestore();
    expect(h.view().panel).toMatchObject({ restoreDialog: true, applied: null });
    await h.controller.confirmRestore();
    expect(h.view().panel).toMatchObject({ restoreDialog: false, restored: { path: STATUS.path } });
  });

  it('keeps the apply dialog open with the error when writing fails', async () => {
    const h = harness('codex', {
      apply_codex_config: () => {
        throw { code: 'io', message: 'disk full', params: {} };
      },
    });
    h.controller.enter();
    await settle();
    h.controller.setKey('sk-canary0123456789');
    h.controller.pressApply();
    await h.controller.confirmApply();
    expect(h.view().panel.applyDialog).toBe(true);
    expect(h.view().apply.error?.code).toBe('io');
  });

  it('previews, then opens the import with the same request', async () => {
    const h = harness('claude-code', {
      preview_cc_switch_import: () => ({
        displayUrl: 'ccswitch://v1/import?apiKey=sk-****6789',
        app: 'claude',
        route: 'handler_arguments',
      }),
      open_cc_switch_import: () => null,
    });
    h.controller.enter();
    await settle();
    expect(h.count('get_codex_config_template')).toBe(0);
    expect(h.view().panel.path).toBeNull();
    h.controller.setKey('sk-canary0123456789');
    await h.controller.startImport();
    expect(h.view().panel.importPreview?.displayUrl).toContain('sk-****6789');
    await h.controller.confirmImport();
    expect(h.argsOf('open_cc_switch_import')).toEqual(h.argsOf('preview_cc_switch_import'));
    expect(h.argsOf('open_cc_switch_import').request).toEqual({
      tool: 'claude-code',
      providerName: 'Q',
      baseUrl: 'https://gw/v1',
      apiKey: 'sk-canary0123456789',
      model: 'gpt-5',
    });
    expect(h.view().panel).toMatchObject({ importPreview: null, importSent: true });
  });

  it('tests with the model and lists models without it; clearing the key drops the report', async () => {
    const report = { url: { input: '', effectiveUrl: 'https://gw/v1', rule: 'already_versioned', warnings: [] }, key: { valid: true, issues: [], length: 19 }, models: null, gateway: null };
    const h = harness('codex', {
      test_connectivity: () => report,
      list_gateway_models: () => ({ gateway: { ok: true, httpStatus: 200, latencyMs: 3, errorClass: null, message: null }, models: ['m1'] }),
    });
    h.controller.enter();
    await settle();
    h.controller.setKey('sk-canary0123456789');
    await h.controller.testConnectivity();
    expect(h.argsOf('test_connectivity').request).toEqual({ baseUrl: 'https://gw/v1', apiKey: 'sk-canary0123456789', model: 'gpt-5', protocol: 'responses' });
    await h.controller.fetchModels();
    expect(h.argsOf('list_gateway_models').request.model).toBe('');
    h.controller.pickModel('m1');
    expect(h.view().panel).toMatchObject({ model: 'm1', pickedModel: 'm1' });
    h.controller.clearKey();
    expect(h.view().test.data).toBeNull();
    expect(h.view().panel.apiKey).toBe('');
  });

  it('forgets its values when the panel is left, and ignores late answers; the key stays with the session', async () => {
    let answer!: (value: unknown) => void;
    const h = harness('codex', { test_connectivity: () => new Promise((resolve) => (answer = resolve)) });
    h.controller.enter();
    await settle();
    h.controller.setKey('sk-canary0123456789');
    const pending = h.controller.testConnectivity();
    h.controller.leave();
    answer({});
    await pending;
    expect(h.view().panel.apiKey).toBe('');
    expect(h.view().test.data).toBeNull();
    expect(h.view().guide.data).toBeNull();
    expect(h.sessionKey.getState().apiKey).toBe('sk-canary0123456789');
  });

  it('shares one key between both tools’ panels; clearing it clears it for the session', async () => {
    const session = createSessionKeyStore();
    const codex = harness('codex', {}, session);
    codex.controller.enter();
    await settle();
    codex.controller.setKey('sk-canary0123456789');
    codex.controller.leave();

    const claude = harness('claude-code', {}, session);
    claude.controller.enter();
    await settle();
    // Loading the guide puts the preset back, but not an empty key.
    expect(claude.view().panel).toMatchObject({ apiKey: 'sk-canary0123456789', providerName: 'Q' });
    claude.controller.clearKey();
    expect(session.getState().apiKey).toBe('');
  });

  it.each([
    ['a handler', { available: true, program: 'cc-switch.desktop' }, 1],
    ['no handler', { available: false, program: null }, 0],
  ])('with %s the import is previewed %i time(s)', async (_case, handler, previews) => {
    const h = harness('claude-code', {
      get_cc_switch_link_handler: () => handler,
      preview_cc_switch_import: () => ({ displayUrl: 'ccswitch://v1/import', app: 'claude', route: 'handler_arguments' }),
    });
    h.controller.enter();
    await settle();
    expect(h.view().handler.data).toEqual(handler);
    h.controller.setKey('sk-canary0123456789');
    await h.controller.startImport();
    // Nothing is previewed, let alone opened, when nothing on the computer could take the link.
    expect(h.count('preview_cc_switch_import')).toBe(previews);
    expect(h.count('open_cc_switch_import')).toBe(0);
  });
});
