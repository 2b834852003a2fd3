import { describe, expect, it } from 'vitest';
import { fakeCall } from '../../lib/transport.fixture';
import { createVerifyCardController } from './controller';
import type { FullVerifyResult } from '../../lib/verify';
import { verifyResult } from './results.fixture';
import { createSessionKeyStore } from '../../stores/sessionKey';

const okResult: FullVerifyResult = verifyResult();

function setup(answer: () => Promise<unknown>, sessionKey = createSessionKeyStore()) {
  const calls: [string, unknown][] = [];
  const stored: FullVerifyResult[] = [];
  const tracked: unknown[] = [];
  const controller = createVerifyCardController(
    'codex',
    { baseUrl: 'https://gw/v1', protocol: 'responses', model: '' },
    {
      invoke: fakeCall((name, args) => {
        calls.push([name, args]);
        return answer();
      }),
      getSnapshot: () => null,
      getResult: () => stored[stored.length - 1] ?? null,
      setResult: (r) => stored.push(r),
      track: async (e) => {
        tracked.push(e);
      },
      now: () => 0,
      sessionKey,
    },
  );
  return { controller, calls, stored, tracked, sessionKey };
}

describe('verification card', () => {
  it('asks for the missing gateway fields and sends nothing; the key stays', () => {
    const { controller, calls, sessionKey } = setup(async () => okResult);
    controller.set({ gatewayOn: true });
    controller.setKey('sk-typed-0123456789');
    controller.verify();
    expect(calls).toEqual([]);
    expect(controller.store.getState().missingFields).toBe(true);
    expect(sessionKey.getState().apiKey).toBe('sk-typed-0123456789');
  });

  // The key goes out only with an address and a model to use it with.
  it.each([
    ['a blank address', { baseUrl: '  ', model: 'm1' }, 'sk-typed-0123456789'],
    ['a blank model', { baseUrl: 'https://gw/v1', model: ' ' }, 'sk-typed-0123456789'],
    ['no key', { baseUrl: 'https://gw/v1', model: 'm1' }, ''],
  ])('sends nothing with %s', async (_case, fields, key) => {
    const { controller, calls } = setup(async () => okResult);
    controller.set({ gatewayOn: true, ...fields });
    controller.setKey(key);
    controller.verify();
    await Promise.resolve();
    expect(calls).toEqual([]);
    expect(controller.store.getState().missingFields).toBe(true);
  });

  it('uses the session’s key, typed once, for every verification; “change key” forgets it', async () => {
    const session = createSessionKeyStore();
    session.set('sk-typed-0123456789');
    const { controller, calls, stored, tracked } = setup(async () => okResult, session);
    // A key typed on the configure page turns the comparison on by itself.
    expect(controller.store.getState().gatewayOn).toBe(true);
    controller.set({ model: ' m1 ' });
    controller.verify();
    const request = { tool: 'codex', gateway: { baseUrl: 'https://gw/v1', apiKey: 'sk-typed-0123456789', model: 'm1', protocol: 'responses' }, realTool: false };
    expect(calls[0]).toEqual(['verify_setup', { request }]);
    await Promise.resolve();
    await Promise.resolve();
    expect(stored).toEqual([okResult]);
    expect(tracked).toEqual([expect.objectContaining({ name: 'step_result', step: 'verify', status: 'pass' })]);
    controller.verify();
    expect(calls[1]).toEqual(['verify_setup', { request }]);

    controller.changeKey();
    expect(session.getState().apiKey).toBe('');
    expect(controller.store.getState().changingKey).toBe(true);
    controller.verify();
    expect(controller.store.getState().missingFields).toBe(true);
    expect(calls).toHaveLength(2);
  });

  it('asks for the real tool’s run only when ticked', () => {
    const { controller, calls } = setup(async () => okResult);
    controller.verify();
    controller.set({ realToolOn: true });
    controller.verify();
    expect(calls.map(([, args]) => (args as { request: { realTool: boolean; gateway: unknown } }).request)).toEqual([
      { tool: 'codex', gateway: null, realTool: false },
      { tool: 'codex', gateway: null, realTool: true },
    ]);
  });

  it('drops an answer that arrives after the page was left', async () => {
    let resolve: (v: unknown) => void = () => undefined;
    const { controller, stored } = setup(() => new Promise((r) => (resolve = r)));
    controller.verify();
    controller.leave();
    resolve(okResult);
    await new Promise((r) => setTimeout(r, 0));
    expect(stored).toEqual([]);
  });
});
