import { describe, expect, it, vi } from 'vitest';
import { createCallTracker, type CallState } from './callTracker';

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function tracked<T>() {
  const states: CallState<T>[] = [];
  const tracker = createCallTracker<T>((s) => states.push(s));
  return { tracker, states };
}

describe('call tracker', () => {
  it('keeps the previous data visible while loading, then replaces it', async () => {
    const { tracker } = tracked<string>();
    await tracker.run(async () => 'first');
    const second = deferred<string>();
    const running = tracker.run(() => second.promise);
    expect(tracker.getState()).toEqual({ data: 'first', error: null, loading: true });
    second.resolve('second');
    await expect(running).resolves.toBe('second');
    expect(tracker.getState()).toEqual({ data: 'second', error: null, loading: false });
  });

  it('stores a normalised error, keeps the data and runs the error handler', async () => {
    const { tracker } = tracked<string>();
    await tracker.run(async () => 'kept');
    const onError = vi.fn();
    const onSuccess = vi.fn();
    const result = await tracker.run(
      () => Promise.reject({ code: 'network', message: 'network error: refused', params: {} }),
      { onError, onSuccess },
    );
    expect(result).toBeUndefined();
    expect(tracker.getState()).toEqual({
      data: 'kept',
      loading: false,
      error: { code: 'network', message: 'network error: refused', params: {} },
    });
    expect(onError).toHaveBeenCalledWith({ code: 'network', message: 'network error: refused', params: {} });
    expect(onSuccess).not.toHaveBeenCalled();
  });

  it('ignores an older answer that arrives after a newer one', async () => {
    const { tracker } = tracked<string>();
    const older = deferred<string>();
    const newer = deferred<string>();
    const onSuccess = vi.fn();
    const first = tracker.run(() => older.promise, { onSuccess });
    const second = tracker.run(() => newer.promise, { onSuccess });
    newer.resolve('new');
    older.resolve('old');
    await expect(first).resolves.toBeUndefined();
    await expect(second).resolves.toBe('new');
    expect(tracker.getState().data).toBe('new');
    expect(onSuccess).toHaveBeenCalledTimes(1);
  });

  it('ignores an older failure while a newer call still runs', async () => {
    const { tracker } = tracked<string>();
    const older = deferred<string>();
    const newer = deferred<string>();
    void tracker.run(() => older.promise);
    void tracker.run(() => newer.promise);
    older.reject('late failure');
    await Promise.resolve();
    await Promise.resolve();
    expect(tracker.getState()).toEqual({ data: null, error: null, loading: true });
  });

  it('reset clears the state and outdates the call in flight', async () => {
    const { tracker, states } = tracked<string>();
    const pending = deferred<string>();
    const onSuccess = vi.fn();
    const running = tracker.run(() => pending.promise, { onSuccess });
    tracker.reset();
    pending.resolve('late');
    await expect(running).resolves.toBeUndefined();
    expect(tracker.getState()).toEqual({ data: null, error: null, loading: false });
    expect(onSuccess).not.toHaveBeenCalled();
    expect(states.at(-1)).toEqual({ data: null, error: null, loading: false });
  });

  it('applies nothing once the control has gone away', async () => {
    const { tracker, states } = tracked<string>();
    const pending = deferred<string>();
    const running = tracker.run(() => pending.promise);
    const before = states.length;
    tracker.setShown(false);
    pending.resolve('late');
    await expect(running).resolves.toBeUndefined();
    expect(states.length).toBe(before);
  });
});
