import { describe, expect, it } from 'vitest';
import type { RailStep, StepId } from '../lib/steps';
import type { EnvSnapshot } from '../lib/types';
import { createWizardStore, initialWizardState } from './wizard';

function storeAt(step: RailStep, furthestStep: RailStep = step) {
  const store = createWizardStore();
  store.setState({ step, furthestStep });
  return store;
}

describe('wizard navigation', () => {
  it.each<[string, RailStep, RailStep, (s: ReturnType<typeof createWizardStore>) => void, RailStep, RailStep]>([
    ['goTo a later step moves the furthest step', 'welcome', 'welcome', (s) => s.goTo('install'), 'install', 'install'],
    ['goTo an earlier step keeps the furthest step', 'configure', 'configure', (s) => s.goTo('env_check'), 'env_check', 'configure'],
    ['goTo diagnose shows verify', 'configure', 'configure', (s) => s.goTo('diagnose'), 'verify', 'verify'],
    ['next moves one on', 'env_check', 'env_check', (s) => s.next(), 'install', 'install'],
    ['next from an earlier step keeps a further furthest step', 'install', 'verify', (s) => s.next(), 'configure', 'verify'],
    ['next on done stays on done', 'done', 'done', (s) => s.next(), 'done', 'done'],
    ['back from configure goes to install', 'configure', 'configure', (s) => s.back(), 'install', 'configure'],
    ['back on welcome stays on welcome', 'welcome', 'env_check', (s) => s.back(), 'welcome', 'env_check'],
    ['an unknown step id is ignored', 'install', 'install', (s) => s.goTo('nowhere' as StepId), 'install', 'install'],
  ])('%s', (_, step, furthest, act, expectedStep, expectedFurthest) => {
    const store = storeAt(step, furthest);
    act(store);
    expect(store.getState()).toMatchObject({ step: expectedStep, furthestStep: expectedFurthest });
  });
});

describe('wizard data', () => {
  it('starts with both tools, Codex first, and nothing else set', () => {
    expect(createWizardStore().getState()).toEqual({
      step: 'welcome',
      furthestStep: 'welcome',
      selectedTools: ['codex', 'claude-code'],
      telemetryOptIn: false,
      snapshot: null,
      verifyResults: {},
      helpOpen: false,
      helpSectionId: null,
      helpRequestId: 0,
      navigationLocked: false,
    });
  });

  it('keeps the other tool’s verification result when one is replaced', () => {
    const store = createWizardStore();
    store.setVerifyResult('codex', { ok: false });
    store.setVerifyResult('claude-code', { ok: true });
    store.setVerifyResult('codex', { ok: true });
    expect(store.getState().verifyResults).toEqual({ codex: { ok: true }, 'claude-code': { ok: true } });
  });

  it('counts every request to open help, also for the same section, and closing keeps the section', () => {
    const store = createWizardStore();
    store.openHelp('path');
    store.openHelp('path');
    store.closeHelp();
    expect(store.getState()).toMatchObject({ helpOpen: false, helpSectionId: 'path', helpRequestId: 2 });
    store.openHelp();
    expect(store.getState()).toMatchObject({ helpOpen: true, helpSectionId: null, helpRequestId: 3 });
  });

  it('reset brings every field back', () => {
    const store = createWizardStore();
    store.goTo('verify');
    store.setSelectedTools(['claude-code']);
    store.setTelemetryOptIn(true);
    store.setSnapshot({ generatedAt: 'now' } as EnvSnapshot);
    store.setNavigationLocked(true);
    store.openHelp('x');
    store.reset();
    expect(store.getState()).toEqual(initialWizardState());
  });

  it('notifies subscribers of each change', () => {
    const store = createWizardStore();
    let calls = 0;
    const stop = store.subscribe(() => (calls += 1));
    store.setNavigationLocked(true);
    store.next();
    stop();
    store.next();
    expect(calls).toBe(2);
  });
});
