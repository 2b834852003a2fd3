// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { fakeCall } from '../lib/transport.fixture';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { initTransport, type Transport } from '../lib/transport';
import type { AppConfig } from '../lib/types';
import { appInfoStore } from '../stores/appInfo';
import { wizardStore } from '../stores/wizard';
import { WelcomePage, toggledTools } from './WelcomePage';

const withEndpoint = (endpoint: string) =>
  ({ telemetry: { enabled: false, endpoint, flushIntervalSeconds: 30 } }) as AppConfig;

let calls: { name: string; args: unknown }[];
let failTelemetry: boolean;

beforeEach(() => {
  i18n.setLanguage('en');
  calls = [];
  failTelemetry = false;
  const transport: Transport = {
    async invoke(name, args) {
      calls.push({ name, args });
      if (failTelemetry) throw { code: 'other', message: 'unknown command', params: {} };
      return null as never;
    },
    listen: async () => () => {},
  };
  initTransport(transport);
});

afterEach(() => {
  cleanup();
  wizardStore.reset();
  appInfoStore.setState({ config: null });
  i18n.setLanguage('zh-CN');
});

const startButton = () => screen.getByText('Start checks').closest('button')!;
const toolBox = (name: string) => screen.getByLabelText(name) as HTMLInputElement;

describe('tool selection', () => {
  it.each<[string, ('codex' | 'claude-code')[], 'codex' | 'claude-code', boolean, string[]]>([
    ['ticking appends', ['claude-code'], 'codex', true, ['claude-code', 'codex']],
    ['unticking removes', ['codex', 'claude-code'], 'codex', false, ['claude-code']],
    ['ticking twice keeps one entry', ['codex'], 'codex', true, ['codex']],
  ])('%s', (_, selected, tool, ticked, expected) => {
    expect(toggledTools(selected, tool, ticked)).toEqual(expected);
  });

  it('keeps the order of ticking and disables the start button when nothing is ticked', () => {
    render(<WelcomePage />);
    fireEvent.click(toolBox('Codex CLI'));
    fireEvent.click(toolBox('Claude Code'));
    expect(wizardStore.getState().selectedTools).toEqual([]);
    expect(startButton().disabled).toBe(true);

    fireEvent.click(toolBox('Claude Code'));
    fireEvent.click(toolBox('Codex CLI'));
    expect(wizardStore.getState().selectedTools).toEqual(['claude-code', 'codex']);
    expect(startButton().disabled).toBe(false);
  });
});

describe('telemetry on the welcome page', () => {
  it.each(['', '   '])('shows no telemetry card and calls nothing with the endpoint %j', async (endpoint) => {
    appInfoStore.setState({ config: withEndpoint(endpoint) });
    render(<WelcomePage />);
    expect(screen.queryByText('Allow anonymous usage statistics')).toBeNull();
    fireEvent.click(startButton());
    await waitFor(() => expect(wizardStore.getState().step).toBe('env_check'));
    expect(calls).toEqual([]);
  });

  it('passes on the opt-in, reports the start and then moves on', async () => {
    appInfoStore.setState({ config: withEndpoint('https://telemetry.intranet/events') });
    render(<WelcomePage />);
    fireEvent.click(screen.getByLabelText('Allow anonymous usage statistics'));
    expect(wizardStore.getState().telemetryOptIn).toBe(true);
    fireEvent.click(startButton());
    await waitFor(() => expect(wizardStore.getState().step).toBe('env_check'));
    expect(calls).toEqual([
      { name: 'set_telemetry_enabled', args: { enabled: true } },
      {
        name: 'track_event',
        args: {
          event: { name: 'wizard_start', step: 'welcome', status: null, durationMs: null, errorClass: null, ruleId: null },
        },
      },
    ]);
  });

  it('moves on even when the backend knows no telemetry commands', async () => {
    failTelemetry = true;
    appInfoStore.setState({ config: withEndpoint('https://telemetry.intranet/events') });
    render(<WelcomePage />);
    fireEvent.click(startButton());
    await waitFor(() => expect(wizardStore.getState().step).toBe('env_check'));
    expect(calls.map((c) => c.name)).toEqual(['set_telemetry_enabled', 'track_event']);
  });
});

describe('start button order', () => {
  it('awaits the opt-in before reporting the start', async () => {
    const order: string[] = [];
    let releaseOptIn!: () => void;
    const invoke = vi.fn(async (name: string) => {
      order.push(`call ${name}`);
      if (name === 'set_telemetry_enabled') await new Promise<void>((r) => (releaseOptIn = r));
      order.push(`done ${name}`);
    });
    const { startWizard } = await import('./startWizard');
    const started = startWizard(withEndpoint('https://t'), false, () => order.push('goTo'), fakeCall(invoke));
    await Promise.resolve();
    expect(order).toEqual(['call set_telemetry_enabled']);
    releaseOptIn();
    await started;
    expect(order).toEqual(['call set_telemetry_enabled', 'done set_telemetry_enabled', 'call track_event', 'done track_event', 'goTo']);
  });
});
