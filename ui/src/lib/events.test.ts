import { describe, expect, it, vi } from 'vitest';
import { subscribe } from './events';

function pendingListen() {
  const stop = vi.fn();
  let confirm!: () => void;
  let fail!: () => void;
  const listen = vi.fn(
    () =>
      new Promise<() => void>((resolve, reject) => {
        confirm = () => resolve(stop);
        fail = () => reject(new Error('cannot subscribe'));
      }),
  );
  return { listen, stop, confirm: () => confirm(), fail: () => fail() };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('event subscriptions of a page', () => {
  it('ends a confirmed subscription when the page goes away', async () => {
    const { listen, stop, confirm } = pendingListen();
    const end = subscribe('install://done', () => {}, listen);
    confirm();
    await flush();
    expect(stop).not.toHaveBeenCalled();
    end();
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it('ends a subscription the moment it is confirmed when the page already went away', async () => {
    const { listen, stop, confirm } = pendingListen();
    const end = subscribe('install://done', () => {}, listen);
    end();
    expect(stop).not.toHaveBeenCalled();
    confirm();
    await flush();
    expect(stop).toHaveBeenCalledTimes(1);
  });

  it('ignores a failed subscription', async () => {
    // An unhandled rejection would fail the whole run; ending has nothing to stop.
    const { listen, stop, fail } = pendingListen();
    const callback = vi.fn();
    const end = subscribe('install://done', callback, listen);
    fail();
    await flush();
    end();
    end();
    expect(stop).not.toHaveBeenCalled();
    expect(callback).not.toHaveBeenCalled();
    expect(listen).toHaveBeenCalledTimes(1);
  });
});
