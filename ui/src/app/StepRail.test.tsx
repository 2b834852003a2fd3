// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import type { RailStep } from '../lib/steps';
import { wizardStore } from '../stores/wizard';
import { StepRail, railEntryEnabled, railEntryState } from './StepRail';

beforeEach(() => i18n.setLanguage('en'));
afterEach(() => {
  cleanup();
  wizardStore.reset();
  i18n.setLanguage('zh-CN');
});

describe('rail entry rules', () => {
  it.each<[RailStep, RailStep, RailStep, boolean, boolean]>([
    ['configure', 'install', 'configure', false, true], // back on install, the furthest step stays reachable
    ['verify', 'install', 'configure', false, false], // beyond the furthest step
    ['welcome', 'install', 'configure', false, true],
    ['welcome', 'install', 'configure', true, false], // locked: only the current entry
    ['install', 'install', 'configure', true, true],
  ])('%s while on %s (furthest %s, locked %s): enabled %s', (entry, step, furthestStep, navigationLocked, enabled) => {
    expect(railEntryEnabled(entry, { step, furthestStep, navigationLocked })).toBe(enabled);
  });
});

describe('rail entry looks', () => {
  const ok = { ok: true };
  const failed = { ok: false };
  it.each<[RailStep, RailStep, Record<string, unknown>, string]>([
    ['verify', 'done', { codex: ok, 'claude-code': ok }, 'done'],
    // Finishing anyway leaves verification marked, not ticked.
    ['verify', 'done', { codex: ok, 'claude-code': failed }, 'attention'],
    ['verify', 'done', { codex: ok }, 'attention'],
    ['configure', 'done', {}, 'done'],
    ['verify', 'verify', {}, 'current'],
    ['done', 'verify', {}, 'ahead'],
  ])('%s while on %s with %j: %s', (entry, step, verifyResults, look) => {
    expect(railEntryState(entry, { step, selectedTools: ['codex', 'claude-code'], verifyResults })).toBe(look);
  });
});

describe('step rail', () => {
  it('marks the current step, shows check marks before it and jumps forward to the furthest step', () => {
    wizardStore.goTo('configure');
    wizardStore.back();
    render(<StepRail />);
    const entry = (label: string) => screen.getByText(label).closest('button')!;

    expect(entry('Install').getAttribute('aria-current')).toBe('step');
    expect(entry('Start').querySelector('svg')).not.toBeNull();
    expect(entry('Configure').textContent).toBe('4Configure');
    expect(entry('Verify').disabled).toBe(true);

    fireEvent.click(entry('Configure'));
    expect(wizardStore.getState().step).toBe('configure');
  });

  it('shows diagnose as the verify entry', () => {
    wizardStore.goTo('diagnose');
    render(<StepRail />);
    expect(screen.getByText('Verify').closest('button')!.getAttribute('aria-current')).toBe('step');
  });
});
