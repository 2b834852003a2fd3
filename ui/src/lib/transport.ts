// The one way pages reach the backend. Two channels exist and one is chosen at start-up:
// the desktop window's script-message channel, or the browser bridge (HTTP + Server-Sent
// Events on the loopback address). Pages call `invoke` and `listen` and never know which.

export type Args = Readonly<Record<string, unknown>>;
export type EventCallback<T = unknown> = (payload: T) => void;
export type Unlisten = () => void;

export interface Transport {
  /** Resolves with the command's result; rejects with the error object or a plain-text refusal. */
  invoke<T = unknown>(name: string, args?: Args): Promise<T>;
  /** Resolves once the subscription stands, with the function that ends it. */
  listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<Unlisten>;
}

/** The backend's error value, passed to the caller unchanged. */
export interface CommandError {
  readonly code: string;
  readonly message: string;
  readonly params: Readonly<Record<string, string>>;
}

// ---- envelopes and event fan-out (shared by both channels) ---------------------------------

/**
 * Both channels answer every command with an envelope: `{ok: true, value}`,
 * `{ok: false, error: {code, message, params}}` or `{ok: false, rejected: "<text>"}` (the shell
 * refused the call: unknown command or unreadable arguments). Anything else is a broken answer.
 */
export function settleEnvelope<T>(answer: unknown): Promise<T> {
  const envelope = typeof answer === 'string' ? parseJson(answer) : answer;
  if (!isObject(envelope) || typeof envelope.ok !== 'boolean') {
    return Promise.reject(new Error('malformed answer from the backend'));
  }
  if (envelope.ok) return Promise.resolve((envelope.value ?? null) as T);
  if (isObject(envelope.error)) return Promise.reject(envelope.error);
  if (typeof envelope.rejected === 'string') return Promise.reject(envelope.rejected);
  return Promise.reject(new Error('malformed answer from the backend'));
}

/** Callbacks per event name; one failing callback does not keep the others from running. */
class EventHub {
  private readonly callbacks = new Map<string, Set<EventCallback>>();

  add(event: string, callback: EventCallback): { unlisten: Unlisten; first: boolean } {
    let set = this.callbacks.get(event);
    const first = set === undefined;
    if (!set) this.callbacks.set(event, (set = new Set()));
    // Wrapped so that subscribing the same function twice gives two independent subscriptions.
    const entry: EventCallback = (payload) => callback(payload);
    set.add(entry);
    return { unlisten: () => void set.delete(entry), first };
  }

  dispatch(event: string, payload: unknown): void {
    for (const callback of [...(this.callbacks.get(event) ?? [])]) {
      try {
        callback(payload);
      } catch (err) {
        console.error(`listener of ${event} failed`, err);
      }
    }
  }
}

// ---- desktop window -----------------------------------------------------------------------

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { qv?: ScriptMessageHandler } };
    /** Per-launch key the window injects into the top frame; every message must carry it. */
    __qvKey?: string;
    /** Called by the window to deliver an event. */
    __qvEmit?: (event: string, payload: unknown) => void;
  }
}

export function hasDesktopChannel(win: Window): boolean {
  return typeof win.webkit?.messageHandlers?.qv?.postMessage === 'function';
}

export function createDesktopTransport(win: Window): Transport {
  const hub = new EventHub();
  // The window may hand the payload over as an object or as its JSON text.
  win.__qvEmit = (event, payload) => {
    hub.dispatch(event, typeof payload === 'string' ? (parseJson(payload) ?? payload) : payload);
  };
  return {
    async invoke<T>(name: string, args: Args = {}) {
      const handler = win.webkit?.messageHandlers?.qv;
      if (!handler) throw new Error('the desktop channel is gone');
      const answer = await handler.postMessage({ key: win.__qvKey, name, args });
      return settleEnvelope<T>(answer);
    },
    async listen<T>(event: string, callback: EventCallback<T>) {
      return hub.add(event, callback as EventCallback).unlisten;
    },
  };
}

// ---- browser bridge -----------------------------------------------------------------------

export const TOKEN_STORAGE_KEY = 'quillmarsh-vidodivazu.bridgeToken';
export const TOKEN_HEADER = 'X-Quillmarsh-Token';

export interface BridgeDeps {
  readonly token: string;
  /** Names this page to the bridge, so that its stream, when it reconnects, replaces the old one. */
  readonly pageId?: string;
  readonly fetch: typeof fetch;
  readonly EventSource: new (url: string) => EventSource;
}

const EVENT_STREAM_OPEN = 1;
const EVENT_STREAM_CLOSED = 2;

export function createBridgeTransport(deps: BridgeDeps): Transport {
  const hub = new EventHub();
  let source: EventSource | null = null;
  let opened: Promise<void> | null = null;

  // The stream is open once the bridge has subscribed it: only then can no event be missed.
  const openSource = (): { events: EventSource; opened: Promise<void> } => {
    if (!source || !opened) {
      const page = deps.pageId ? '&page=' + encodeURIComponent(deps.pageId) : '';
      const events = new deps.EventSource('/events?token=' + encodeURIComponent(deps.token) + page);
      source = events;
      opened = new Promise<void>((resolve, reject) => {
        if (events.readyState === EVENT_STREAM_OPEN) resolve();
        events.addEventListener('open', () => resolve());
        // A refused stream is closed for good; a dropped one reconnects on its own.
        events.addEventListener('error', () => {
          if (events.readyState === EVENT_STREAM_CLOSED) reject(new Error('the bridge refused the event stream'));
        });
      });
    }
    return { events: source, opened };
  };

  return {
    async invoke<T>(name: string, args: Args = {}) {
      const response = await deps.fetch('/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: deps.token },
        body: JSON.stringify({ name, args }),
      });
      const text = await response.text();
      const envelope = parseJson(text);
      // A refused token or a proxy error page is not an envelope: say what the bridge answered.
      if (!isObject(envelope) || typeof envelope.ok !== 'boolean') {
        throw new Error(`the bridge answered HTTP ${response.status}`);
      }
      return settleEnvelope<T>(envelope);
    },
    async listen<T>(event: string, callback: EventCallback<T>) {
      const { events, opened } = openSource();
      const { unlisten, first } = hub.add(event, callback as EventCallback);
      if (first) {
        events.addEventListener(event, (message) => {
          const data = parseJson((message as MessageEvent<string>).data);
          if (data !== undefined) hub.dispatch(event, data);
        });
      }
      try {
        await opened;
      } catch (refused) {
        unlisten();
        throw refused;
      }
      return unlisten;
    },
  };
}

export interface TokenEnvironment {
  readonly location: Pick<Location, 'search' | 'pathname' | 'hash'>;
  readonly history: Pick<History, 'replaceState' | 'state'>;
  readonly storage: Pick<Storage, 'getItem' | 'setItem'> | null;
}

/**
 * The bridge token arrives once in the address (`?token=…`). It is kept for this tab so that
 * a reload still works, and taken out of the address bar so that it is not copied or bookmarked.
 */
export function takeBridgeToken(env: TokenEnvironment): string {
  const params = new URLSearchParams(env.location.search);
  const fromAddress = params.get('token');
  if (fromAddress === null) return safeGet(env.storage, TOKEN_STORAGE_KEY) ?? '';

  safeSet(env.storage, TOKEN_STORAGE_KEY, fromAddress);
  params.delete('token');
  const rest = params.toString();
  env.history.replaceState(env.history.state, '', env.location.pathname + (rest ? `?${rest}` : '') + env.location.hash);
  return fromAddress;
}

export const START_CODE_HEADER = 'X-Quillmarsh-Start';

/**
 * A window the program opens itself gets a start address (`?start=…`) instead of the token: a
 * one-use code, spent by this page, so the address that the browser keeps in its command line and
 * history opens nothing later. The code is taken out of the address bar at once.
 */
export function takeStartCode(env: TokenEnvironment): string | null {
  const params = new URLSearchParams(env.location.search);
  const code = params.get('start');
  if (code === null) return null;
  params.delete('start');
  const rest = params.toString();
  env.history.replaceState(env.history.state, '', env.location.pathname + (rest ? `?${rest}` : '') + env.location.hash);
  return code;
}

/** Trades the start code for the token, kept for this tab like one that came in the address. */
export async function tradeStartCode(
  code: string,
  storage: TokenEnvironment['storage'],
  fetchFn: typeof fetch,
): Promise<string> {
  const response = await fetchFn('/session', { method: 'POST', headers: { [START_CODE_HEADER]: code } });
  const text = await response.text();
  const answer = parseJson(text);
  if (!response.ok || !isObject(answer) || typeof answer.token !== 'string') {
    throw new Error(response.ok ? `the bridge answered HTTP ${response.status}` : text || `HTTP ${response.status}`);
  }
  safeSet(storage, TOKEN_STORAGE_KEY, answer.token);
  return answer.token;
}

/** A transport whose calls wait until the real one is ready (and fail as it failed). */
function deferredTransport(ready: Promise<Transport>): Transport {
  return {
    invoke: <T>(name: string, args?: Args) => ready.then((transport) => transport.invoke<T>(name, args)),
    listen: <T>(event: string, callback: EventCallback<T>) =>
      ready.then((transport) => transport.listen<T>(event, callback)),
  };
}

// ---- the channel in use -------------------------------------------------------------------

export function detectTransport(win: Window = window): Transport {
  if (hasDesktopChannel(win)) return createDesktopTransport(win);
  const env: TokenEnvironment = { location: win.location, history: win.history, storage: sessionStorageOf(win) };
  const fetchFn = win.fetch.bind(win);
  const bridgeWith = (token: string) =>
    createBridgeTransport({
      token,
      pageId: randomPageId(),
      fetch: fetchFn,
      EventSource: (win as Window & typeof globalThis).EventSource,
    });
  const startCode = takeStartCode(env);
  const transport =
    startCode === null
      ? bridgeWith(takeBridgeToken(env))
      : deferredTransport(tradeStartCode(startCode, env.storage, fetchFn).then(bridgeWith));
  // The page holds the event stream from its first moment: a program that lives in a
  // browser window ends once no page holds one.
  transport.listen(PAGE_PRESENCE_EVENT, () => {}).catch(() => {});
  return transport;
}

/** Never sent: listening to it only opens the page's event stream. */
export const PAGE_PRESENCE_EVENT = 'bridge://presence';

let active: Transport | null = null;

/** Chooses the channel; called once at start-up, before the first page renders. */
export function initTransport(transport: Transport = detectTransport()): Transport {
  active = transport;
  return transport;
}

function current(): Transport {
  return (active ??= detectTransport());
}

export function invoke<T = unknown>(name: string, args?: Args): Promise<T> {
  return current().invoke<T>(name, args);
}

export function listen<T = unknown>(event: string, callback: EventCallback<T>): Promise<Unlisten> {
  return current().listen<T>(event, callback);
}

// ---- helpers ------------------------------------------------------------------------------

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function sessionStorageOf(win: Window): Storage | null {
  try {
    return win.sessionStorage;
  } catch {
    return null;
  }
}

function safeGet(storage: TokenEnvironment['storage'], key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function safeSet(storage: TokenEnvironment['storage'], key: string, value: string): void {
  try {
    storage?.setItem(key, value);
  } catch {
    // Without storage the token lasts until the page is reloaded.
  }
}

/** A fresh name for this page load: 16 random bytes as hex. */
function randomPageId(): string {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}
