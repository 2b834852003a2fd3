import { normaliseError, type NormalisedError } from './errors';

export interface CallState<T> {
  /** The last result; kept visible while a new call runs. */
  readonly data: T | null;
  readonly error: NormalisedError | null;
  readonly loading: boolean;
}

export interface CallHandlers<T> {
  readonly onSuccess?: (result: T) => void;
  readonly onError?: (error: NormalisedError) => void;
}

export const IDLE: CallState<never> = { data: null, error: null, loading: false };

/**
 * The state of one control's backend calls. Every call takes a sequence number; an answer is
 * applied only while it belongs to the latest call and the control is still shown, so a slow
 * older answer never overwrites a newer one.
 */
export function createCallTracker<T>(onChange: (state: CallState<T>) => void) {
  let state: CallState<T> = IDLE;
  let latest = 0;
  let shown = true;

  const set = (next: CallState<T>) => {
    state = next;
    onChange(next);
  };
  const isCurrent = (seq: number) => shown && seq === latest;

  return {
    getState: () => state,

    /** Resolves with the result, or with undefined when the call failed or was overtaken. */
    async run(call: () => Promise<T>, handlers: CallHandlers<T> = {}): Promise<T | undefined> {
      const seq = ++latest;
      set({ data: state.data, error: null, loading: true });
      try {
        const result = await call();
        if (!isCurrent(seq)) return undefined;
        set({ data: result, error: null, loading: false });
        handlers.onSuccess?.(result);
        return result;
      } catch (failure) {
        if (!isCurrent(seq)) return undefined;
        const error = normaliseError(failure);
        set({ data: state.data, error, loading: false });
        handlers.onError?.(error);
        return undefined;
      }
    },

    /** Clears the state; a call still in flight becomes outdated. */
    reset(): void {
      latest += 1;
      set(IDLE);
    },

    /** The control is shown (again) or has gone away; a gone control takes no answers. */
    setShown(isShown: boolean): void {
      shown = isShown;
      if (!isShown) latest += 1;
    },
  };
}
