// A scripted backend for view tests: answers per command name, a record of every call, and a
// way to send events to whoever listens.
import type { Call } from './commands';
import type { Args, EventCallback, Transport } from './transport';

/** A hand-written backend stand-in used where a controller takes `call`: answers are not checked against the records. */
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export const fakeCall = (fake: (name: string, args?: any) => Promise<unknown>): Call => fake as Call;

export type Answer = (args: Args) => unknown;

export interface FakeTransport extends Transport {
  readonly calls: { readonly name: string; readonly args: Args }[];
  /** Names of the calls so far, in order. */
  names(): string[];
  /** Arguments of the latest call of that command. */
  argsOf(name: string): Args | undefined;
  /** Sets the answer of a command: a value, a rejected promise, or a pending one. */
  answer(name: string, answer: Answer): void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function createFakeTransport(answers: Record<string, Answer> = {}): FakeTransport {
  const table = new Map(Object.entries(answers));
  const listeners = new Map<string, Set<EventCallback>>();
  const calls: { name: string; args: Args }[] = [];
  return {
    calls,
    names: () => calls.map((c) => c.name),
    argsOf: (name) => calls.filter((c) => c.name === name).at(-1)?.args,
    answer: (name, answer) => void table.set(name, answer),
    async invoke<T>(name: string, args: Args = {}) {
      calls.push({ name, args });
      const answer = table.get(name);
      if (!answer) throw { code: 'other', message: `no answer for ${name}`, params: {} };
      return (await answer(args)) as T;
    },
    async listen<T>(event: string, callback: EventCallback<T>) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      const entry = callback as EventCallback;
      set.add(entry);
      return () => void set.delete(entry);
    },
    emit: (event, payload) => listeners.get(event)?.forEach((callback) => callback(payload)),
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
}

/** A promise the test settles by hand. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
