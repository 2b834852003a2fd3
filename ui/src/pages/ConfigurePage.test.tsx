// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { placesShowing } from '../components/secretLeaks.fixture';
import { i18n } from '../i18n';
import { createFakeTransport, type FakeTransport } from '../lib/transport.fixture';
import { initTransport } from '../lib/transport';
import { installRequestStore } from '../stores/installRequests';
import { sessionKeyStore } from '../stores/sessionKey';
import { wizardStore } from '../stores/wizard';
import { ConfigurePage } from './ConfigurePage';
import type { ConfigGuide, GuideStep } from '../lib/guide';

const step = (id: string, branch: GuideStep['branch'] = null): GuideStep => ({ id, code: id, params: {}, copyValue: null, verifyCheck: null, branch });

function guideOf(tool: ConfigGuide['tool']): ConfigGuide {
  const codex = tool === 'codex';
  return {
    tool,
    preset: { providerName: 'Q', baseUrl: 'https://gw/v1', protocol: codex ? 'responses' : 'anthropic_messages', modelHint: 'm', reasoningEffortHint: codex ? 'high' : '' },
    steps: codex
      ? [step('open_cc_switch'), step('login_chatgpt', 'chatgpt_login'), step('add_provider', 'api_key'), step('verify')]
      : [step('open_cc_switch'), step('add_provider'), step('verify')],
  };
}

let backend: FakeTransport;

beforeEach(() => {
  i18n.setLanguage('en');
  backend = createFakeTransport({
    get_config_guide: (args) => guideOf(args.tool as ConfigGuide['tool']),
    get_cc_switch_link_handler: () => ({ available: true, program: 'cc-switch.desktop' }),
    get_codex_config_template: () => 'key = "<API-KEY>"\n',
    codex_config_status: () => ({ path: '/h/.codex/config.toml', exists: false, currentRedacted: null, backups: [], matchesTemplate: null }),
    // As on Windows, where the toolkit card is shown at all.
    codex_fast_ui_status: () => ({
      supported: true,
      toolkitVersion: '2026.08.19-minimal',
      testedCodexBuild: 'OpenAI.Codex 26.814.5167.0',
      toolkitAvailable: false,
      codexAppFound: false,
      codexAppPath: null,
      installed: false,
      installRoot: '/h/.local/share/Quillmarsh/ZurozAderEV',
      shortcutPath: '/h/.local/share/Quillmarsh/ZurozAderEV/Zuroz Ader EV.lnk',
      blockedCode: 'guide:fastui.blocked.codex_app_missing',
    }),
  });
  initTransport(backend);
});

afterEach(() => {
  cleanup();
  wizardStore.reset();
  sessionKeyStore.clear();
  installRequestStore.reset();
  i18n.setLanguage('zh-CN');
});

const flush = () => act(async () => {});
const stepIds = () => [...document.querySelectorAll<HTMLElement>('[data-step]')].map((el) => el.dataset.step);
const keyInput = () => document.querySelector<HTMLInputElement>('input[name="api-key"]')!;
const testButton = () => screen.getByRole('button', { name: 'Test connectivity' }) as HTMLButtonElement;

describe('configure page', () => {
  it('with only Claude Code: no tabs, no account path, no template, the import card', async () => {
    wizardStore.setSelectedTools(['claude-code']);
    render(<ConfigurePage />);
    await flush();
    expect(screen.queryByRole('tablist')).toBeNull();
    expect(screen.queryByText('How do you use Codex?')).toBeNull();
    expect(screen.queryByText('Codex configuration file')).toBeNull();
    expect(screen.getByText('One-click import into CC Switch')).toBeTruthy();
    expect(stepIds()).toEqual(['open_cc_switch', 'add_provider', 'verify']);
  });

  it('the ChatGPT path hides the import and the gateway steps', async () => {
    wizardStore.setSelectedTools(['codex']);
    render(<ConfigurePage />);
    await flush();
    expect(stepIds()).toEqual(['open_cc_switch', 'add_provider', 'verify']);
    expect(document.querySelector('.fastui-card')).not.toBeNull();
    fireEvent.click(screen.getByLabelText(/Sign in with ChatGPT/));
    expect(stepIds()).toEqual(['open_cc_switch', 'login_chatgpt', 'verify']);
    expect(screen.queryByText('One-click import into CC Switch')).toBeNull();
    expect(document.querySelector('.fastui-card')).toBeNull();
    expect(screen.getByText(/The values below are for reference only/)).toBeTruthy();
  });

  it('switching tabs keeps the one key of the session; Clear forgets it for both tools', async () => {
    wizardStore.setSelectedTools(['codex', 'claude-code']);
    render(<ConfigurePage />);
    await flush();
    fireEvent.change(keyInput(), { target: { value: '  ' } });
    expect(testButton().disabled).toBe(false);
    fireEvent.click(screen.getByRole('tab', { name: 'Claude Code' }));
    await flush();
    expect(keyInput().value).toBe('  ');
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Codex CLI' }));
    await flush();
    expect(keyInput().value).toBe('');
    expect(testButton().disabled).toBe(true);
  });

  it('without a handler for CC Switch’s links: no one-click import, the installer and the steps instead', async () => {
    wizardStore.setSelectedTools(['claude-code']);
    backend.answer('get_cc_switch_link_handler', () => ({ available: false, program: null }));
    render(<ConfigurePage />);
    await flush();
    fireEvent.change(keyInput(), { target: { value: 'sk-canary-0123456789' } });
    expect(screen.queryByRole('button', { name: 'Import into CC Switch' })).toBeNull();
    expect(screen.getByText('CC Switch is not installed on this computer')).toBeTruthy();
    expect(stepIds()).toEqual(['open_cc_switch', 'add_provider', 'verify']);

    fireEvent.click(screen.getByRole('button', { name: 'Install CC Switch' }));
    expect(wizardStore.getState().step).toBe('install');
    expect(installRequestStore.getState().requested).toEqual(['cc-switch']);

    // Installed meanwhile: checking again offers the import.
    backend.answer('get_cc_switch_link_handler', () => ({ available: true, program: 'cc-switch.desktop' }));
    fireEvent.click(screen.getByRole('button', { name: 'Check again' }));
    await flush();
    expect(screen.getByRole('button', { name: 'Import into CC Switch' })).toBeTruthy();
    expect(screen.getByText('Import links open in: cc-switch.desktop')).toBeTruthy();
  });

  it.each([['codex'], ['claude-code']] as const)('%s: the key is typed into a password field and shown nowhere', async (tool) => {
    const canary = 'sk-canary-configure-0123456789abcdef';
    wizardStore.setSelectedTools([tool]);
    render(<ConfigurePage />);
    await flush();
    fireEvent.change(keyInput(), { target: { value: canary } });
    await flush();
    expect(keyInput().value).toBe(canary);
    expect(keyInput().type).toBe('password');
    expect(placesShowing(canary)).toEqual([]);
  });

  it('a guide that fails to load offers Retry', async () => {
    wizardStore.setSelectedTools(['claude-code']);
    backend.answer('get_config_guide', () => Promise.reject({ code: 'other', message: 'broken', params: {} }));
    render(<ConfigurePage />);
    await flush();
    backend.answer('get_config_guide', (args) => guideOf(args.tool as ConfigGuide['tool']));
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await flush();
    expect(stepIds()).toEqual(['open_cc_switch', 'add_provider', 'verify']);
  });
});
