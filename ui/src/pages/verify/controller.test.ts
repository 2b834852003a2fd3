import { describe, expect, it } from 'vitest';
import { fakeCall } from '../../lib/transport.fixture';
import { createVerifyCardController } from './controller';
import type { FullVerifyResult } from '../../lib/verify';
import { verifyResult } from './results.fixture';

const okResult: FullVerifyResult = verifyResult();

function setup(answer: () => Promise<unknown>) {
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
    },
  );
  return { controller, calls, stored, tracked };
}

describe('verification card', () => {
  it('asks for the missing gateway fields and sends nothing; the key stays', () => {
    const { controller, calls } = setup(async () => okResult);
    controller.set({ gatewayOn: true, apiKey: 'sk-typed-0123456789' });
    controller.verify();
    expect(calls).toEqual([]);
    expect(controller.store.getState()).toMatchObject({ missingFields: true, apiKey: 'sk-typed-0123456789' });
  });

  // The key goes out only with an address and a model to use it with.
  it.each([
    ['a blank address', { baseUrl: '  ', model: 'm1', apiKey: 'sk-typed-0123456789' }],
    ['a blank model', { baseUrl: 'https://gw/v1', model: ' ', apiKey: 'sk-typed-0123456789' }],
    ['no key', { baseUrl: 'https://gw/v1', model: 'm1', apiKey: '' }],
  ])('sends nothing with %s', async (_case, fields) => {
    const { controller, calls } = setup(async () => okResult);
    controller.set({ gatewayOn: true, ...fields });
    controller.verify();
    await Promise.resolve();
    expect(calls).toEqual([]);
    expect(controller.store.getState()).toMatchObject({ missingFields: true, apiKey: fields.apiKey });
  });

  it('empties the key before the call and sends the gateway request once', async () => {
    const { controller, calls, stored, tracked } = setup(async () => okResult);
    controller.set({ gatewayOn: true, model: ' m1 ', apiKey: 'sk-typed-0123456789' });
    controller.verify();
    expect(controller.store.getState().apiKey).toBe('');
    expect(calls[0]).toEqual([
      'verify_setup',
      { request: { tool: 'codex', gateway: { baseUrl: 'https://gw/v1', apiKey: 'sk-typed-0123456789', model: 'm1', protocol: 'responses' } } },
    ]);
    await Promise.resolve();
    await Promise.resolve();
    expect(stored).toEqual([okResult]);
    expect(tracked).toEqual([expect.objectContaining({ name: 'step_result', step: 'verify', status: 'pass' })]);
    controller.verify();
    expect(controller.store.getState().missingFields).toBe(true);
    expect(calls).toHaveLength(1);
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
