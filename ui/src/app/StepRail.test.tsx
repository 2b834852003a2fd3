// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import type { RailStep } from '../lib/steps';
import { wizardStore } from '../stores/wizard';
import { StepRail, railEntryEnabled } from './StepRail';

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
