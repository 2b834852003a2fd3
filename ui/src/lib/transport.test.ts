import { describe, expect, it, vi } from 'vitest';
import {
  START_CODE_HEADER,
  TOKEN_HEADER,
  TOKEN_STORAGE_KEY,
  createBridgeTransport,
  createDesktopTransport,
  detectTransport,
  settleEnvelope,
  takeBridgeToken,
  type TokenEnvironment,
} from './transport';

const httpError = { code: 'http', message: 'http 503 from u', params: { status: '503', url: 'u' } };

describe('envelopes', () => {
  it.each<[string, unknown, { value?: unknown; reason?: unknown }]>([
    ['a result', { ok: true, value: { version: '0.1.0' } }, { value: { version: '0.1.0' } }],
    ['a null result', { ok: true, value: null }, { value: null }],
    ['a result without value', { ok: true }, { value: null }],
    ['a failed command', { ok: false, error: httpError }, { reason: httpError }],
    ['a refused call', { ok: false, rejected: 'unknown command `nope`' }, { reason: 'unknown command `nope`' }],
    ['an envelope sent as JSON text', JSON.stringify({ ok: true, value: 3 }), { value: 3 }],
  ])('%s', async (_, answer, outcome) => {
    const settled = settleEnvelope(answer);
    if ('value' in outcome) await expect(settled).resolves.toEqual(outcome.value);
    else await expect(settled).rejects.toEqual(outcome.reason);
  });

  it.each([[null], ['not json'], [{ value: 1 }], [{ ok: false }], [[1, 2]]])('rejects the broken answer %j with an exception', async (answer) => {
    await expect(settleEnvelope(answer)).rejects.toBeInstanceOf(Error);
  });
});

// ---- desktop window --------------------------------------------------------------------

function fakeDesktopWindow(reply: (message: unknown) => unknown) {
  const postMessage = vi.fn(async (message: unknown) => reply(message));
  const win = { webkit: { messageHandlers: { qv: { postMessage } } }, __qvKey: 'launch-key' } as unknown as Window;
  return { win, postMessage };
}

describe('desktop channel', () => {
  it('posts name, args and the launch key, and settles with the envelope', async () => {
    const { win, postMessage } = fakeDesktopWindow(() => ({ ok: true, value: ['a'] }));
    const transport = createDesktopTransport(win);
    await expect(transport.invoke('run_env_check', { id: 'node' })).resolves.toEqual(['a']);
    expect(postMessage).toHaveBeenCalledWith({ key: 'launch-key', name: 'run_env_check', args: { id: 'node' } });
  });

  it('sends an empty argument object when none is given', async () => {
    const { win, postMessage } = fakeDesktopWindow(() => ({ ok: true, value: null }));
    await createDesktopTransport(win).invoke('get_app_info');
    expect(postMessage).toHaveBeenCalledWith({ key: 'launch-key', name: 'get_app_info', args: {} });
  });

  it('rejects with the error object or the refusal text', async () => {
    const answers = [{ ok: false, error: httpError }, { ok: false, rejected: 'missing `id`' }];
    const { win } = fakeDesktopWindow(() => answers.shift());
    const transport = createDesktopTransport(win);
    await expect(transport.invoke('x')).rejects.toEqual(httpError);
    await expect(transport.invoke('x')).rejects.toBe('missing `id`');
  });

  it('delivers events from the window to every listener of that event until unlistened', async () => {
    const { win } = fakeDesktopWindow(() => null);
    const transport = createDesktopTransport(win);
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    const stopFirst = await transport.listen('install://output', first);
    await transport.listen('install://output', second);
    await transport.listen('install://done', other);

    win.__qvEmit!('install://output', { jobId: 'j', stream: 'stdout', line: 'a' });
    win.__qvEmit!('install://output', '{"jobId":"j","stream":"stderr","line":"b"}');
    stopFirst();
    win.__qvEmit!('install://output', { jobId: 'j', stream: 'system', line: 'c' });

    expect(first.mock.calls.map(([p]) => p.line)).toEqual(['a', 'b']);
    expect(second.mock.calls.map(([p]) => p.line)).toEqual(['a', 'b', 'c']);
    expect(other).not.toHaveBeenCalled();
  });

  it('keeps delivering to the other listeners when one throws', async () => {
    const { win } = fakeDesktopWindow(() => null);
    const transport = createDesktopTransport(win);
    const healthy = vi.fn();
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    await transport.listen('checks://progress', () => {
      throw new Error('page bug');
    });
    await transport.listen('checks://progress', healthy);
    win.__qvEmit!('checks://progress', { id: 'node' });
    expect(healthy).toHaveBeenCalledWith({ id: 'node' });
    quiet.mockRestore();
  });
});

// ---- browser bridge --------------------------------------------------------------------

class FakeEventSource {
  static instances: FakeEventSource[] = [];
  /** Like the real one, a stream opens a moment after it was created, unless a test opens it. */
  static opensByItself = true;
  readonly handlers = new Map<string, ((e: { data: string }) => void)[]>();
  readyState = 0;
  constructor(readonly url: string) {
    FakeEventSource.instances.push(this);
    if (FakeEventSource.opensByItself) setTimeout(() => this.open(), 0);
  }
  open() {
    this.readyState = 1;
    this.emit('open', '');
  }
  refuse() {
    this.readyState = 2;
    this.emit('error', '');
  }
  addEventListener(name: string, handler: (e: { data: string }) => void) {
    this.handlers.set(name, [...(this.handlers.get(name) ?? []), handler]);
  }
  emit(name: string, data: string) {
    for (const handler of this.handlers.get(name) ?? []) handler({ data });
  }
}

function fakeFetch(status: number, body: string) {
  return vi.fn(async (_url: string, _init?: RequestInit) => ({ status, text: async () => body }) as Response);
}

/** Whether a promise has settled once every pending reaction has run (a macrotask later). */
async function settledYet(promise: Promise<unknown>): Promise<boolean> {
  let settled = false;
  promise.then(
    () => (settled = true),
    () => (settled = true),
  );
  await new Promise((resolve) => setTimeout(resolve, 0));
  return settled;
}

function bridge(fetch = fakeFetch(200, '{"ok":true,"value":null}'), token = 't 1&2', pageId?: string) {
  FakeEventSource.instances = [];
  const transport = createBridgeTransport({
    token,
    pageId,
    fetch: fetch as unknown as typeof globalThis.fetch,
    EventSource: FakeEventSource as unknown as new (url: string) => EventSource,
  });
  return { transport, fetch };
}

describe('browser bridge', () => {
  it('posts the command with the token header and settles with the envelope', async () => {
    const { transport, fetch } = bridge(fakeFetch(200, JSON.stringify({ ok: true, value: { logDir: '/l' } })));
    await expect(transport.invoke('get_app_info')).resolves.toEqual({ logDir: '/l' });
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('/invoke');
    expect(init).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: 't 1&2' } });
    expect(JSON.parse(init!.body as string)).toEqual({ name: 'get_app_info', args: {} });
  });

  it.each<[string, number, string, unknown]>([
    ['a failed command', 200, JSON.stringify({ ok: false, error: httpError }), httpError],
    ['a refused call on a 400 answer', 400, JSON.stringify({ ok: false, rejected: 'unknown command `x`' }), 'unknown command `x`'],
  ])('rejects for %s', async (_, status, body, reason) => {
    const { transport } = bridge(fakeFetch(status, body));
    await expect(transport.invoke('x')).rejects.toEqual(reason);
  });

  it('names the HTTP status when the answer is no envelope', async () => {
    const { transport } = bridge(fakeFetch(403, 'forbidden'));
    await expect(transport.invoke('x')).rejects.toThrow('HTTP 403');
  });

  it('passes a network failure on as an exception', async () => {
    const failing = vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    });
    const { transport } = bridge(failing as never);
    await expect(transport.invoke('x')).rejects.toThrow('Failed to fetch');
  });

  it('shares one event stream, opened with the encoded token, among all listeners', async () => {
    const { transport } = bridge();
    const progress = vi.fn();
    const done = vi.fn();
    const doneToo = vi.fn();
    await transport.listen('download://progress', progress);
    const stopDone = await transport.listen('install://done', done);
    await transport.listen('install://done', doneToo);

    expect(FakeEventSource.instances).toHaveLength(1);
    const source = FakeEventSource.instances[0];
    expect(source.url).toBe('/events?token=t%201%262');
    // One native listener per event name, however many page listeners.
    expect(source.handlers.get('install://done')).toHaveLength(1);

    source.emit('download://progress', '{"jobId":"d","downloaded":5,"total":null}');
    source.emit('install://done', '{"jobId":"j","success":true}');
    stopDone();
    source.emit('install://done', '{"jobId":"k","success":false}');
    source.emit('install://done', 'not json');

    expect(progress).toHaveBeenCalledWith({ jobId: 'd', downloaded: 5, total: null });
    expect(done.mock.calls.map(([p]) => p.jobId)).toEqual(['j']);
    expect(doneToo.mock.calls.map(([p]) => p.jobId)).toEqual(['j', 'k']);
  });

  it('names its page on the event stream, so that a reconnection replaces the old stream', async () => {
    const { transport } = bridge(undefined, 'tok', 'a1b2');
    await transport.listen('install://done', () => {});
    expect(FakeEventSource.instances[0].url).toBe('/events?token=tok&page=a1b2');
  });

  it('opens no event stream until something listens', () => {
    bridge();
    expect(FakeEventSource.instances).toHaveLength(0);
  });

  it('confirms a subscription only once the event stream is open', async () => {
    FakeEventSource.opensByItself = false;
    try {
      const { transport } = bridge();
      const first = transport.listen('checks://progress', () => {});
      // Every reaction that could settle it has run: only the stream's opening may.
      expect(await settledYet(first)).toBe(false);
      FakeEventSource.instances[0].open();
      expect(await settledYet(first)).toBe(true);
      // Later subscriptions on the open stream are confirmed at once.
      await expect(transport.listen('install://done', () => {})).resolves.toBeTypeOf('function');
    } finally {
      FakeEventSource.opensByItself = true;
    }
  });

  it('fails the subscription when the bridge refuses the stream', async () => {
    FakeEventSource.opensByItself = false;
    try {
      const { transport } = bridge();
      const progress = vi.fn();
      const subscription = transport.listen('checks://progress', progress);
      FakeEventSource.instances[0].refuse();
      await expect(subscription).rejects.toThrow('refused the event stream');
      FakeEventSource.instances[0].emit('checks://progress', '{"id":"os"}');
      expect(progress).not.toHaveBeenCalled();
    } finally {
      FakeEventSource.opensByItself = true;
    }
  });
});

describe('bridge token', () => {
  function tokenEnv(search: string, stored: Record<string, string> = {}) {
    const storage = {
      getItem: vi.fn((k: string) => stored[k] ?? null),
      setItem: vi.fn((k: string, v: string) => void (stored[k] = v)),
    };
    const history = { state: null, replaceState: vi.fn() };
    const env: TokenEnvironment = { location: { search, pathname: '/', hash: '#top' }, history, storage };
    return { env, storage, history, stored };
  }

  it('takes the token from the address, keeps it for reloads and removes it from the address bar', () => {
    const { env, history, stored } = tokenEnv('?lang=en&token=abc');
    expect(takeBridgeToken(env)).toBe('abc');
    expect(stored[TOKEN_STORAGE_KEY]).toBe('abc');
    expect(history.replaceState).toHaveBeenCalledWith(null, '', '/?lang=en#top');
  });

  it('after a reload reads the kept token and leaves the address alone', () => {
    const { env, history } = tokenEnv('', { [TOKEN_STORAGE_KEY]: 'kept' });
    expect(takeBridgeToken(env)).toBe('kept');
    expect(history.replaceState).not.toHaveBeenCalled();
  });

  it('still works when storage is unavailable', () => {
    const { env } = tokenEnv('?token=abc');
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); } };
    expect(takeBridgeToken({ ...env, storage: broken })).toBe('abc');
    expect(takeBridgeToken({ ...env, location: { ...env.location, search: '' }, storage: broken })).toBe('');
  });
});

describe('channel choice', () => {
  it('uses the desktop channel when the window offers it', async () => {
    const { win, postMessage } = fakeDesktopWindow(() => ({ ok: true, value: 1 }));
    await expect(detectTransport(win).invoke('get_app_info')).resolves.toBe(1);
    expect(postMessage).toHaveBeenCalled();
    expect(typeof win.__qvEmit).toBe('function');
  });

  it('uses the bridge otherwise, with the token from the address', async () => {
    const fetch = fakeFetch(200, '{"ok":true,"value":2}');
    const win = {
      location: { search: '?token=xyz', pathname: '/', hash: '' },
      history: { state: null, replaceState: vi.fn() },
      sessionStorage: { getItem: () => null, setItem: () => {} },
      fetch,
      EventSource: FakeEventSource,
    } as unknown as Window;
    await expect(detectTransport(win).invoke('get_app_info')).resolves.toBe(2);
    expect(fetch.mock.calls[0][1]).toMatchObject({ headers: { [TOKEN_HEADER]: 'xyz' } });
  });

  function startWindow(session: { status: number; body: string }) {
    const stored: Record<string, string> = {};
    const fetch = vi.fn(async (url: string, _init?: RequestInit) => {
      const answer = url === '/session' ? session : { status: 200, body: '{"ok":true,"value":3}' };
      return { ok: answer.status === 200, status: answer.status, text: async () => answer.body } as Response;
    });
    const history = { state: null, replaceState: vi.fn() };
    const win = {
      location: { search: '?start=c0de&lang=zh-CN', pathname: '/', hash: '' },
      history,
      sessionStorage: { getItem: (k: string) => stored[k] ?? null, setItem: (k: string, v: string) => void (stored[k] = v) },
      fetch,
      EventSource: FakeEventSource,
    } as unknown as Window;
    return { win, fetch, history, stored };
  }

  it('trades a start address\'s one-use code for the token before the first call, and holds the event stream', async () => {
    FakeEventSource.instances = [];
    const { win, fetch, history, stored } = startWindow({ status: 200, body: '{"token":"tok"}' });
    const transport = detectTransport(win);
    // The code leaves the address bar before anything is asked.
    expect(history.replaceState).toHaveBeenCalledWith(null, '', '/?lang=zh-CN');
    await expect(transport.invoke('get_app_info')).resolves.toBe(3);
    expect(fetch.mock.calls[0]).toEqual(['/session', { method: 'POST', headers: { [START_CODE_HEADER]: 'c0de' } }]);
    expect(fetch.mock.calls[1][1]).toMatchObject({ headers: { [TOKEN_HEADER]: 'tok' } });
    expect(stored[TOKEN_STORAGE_KEY]).toBe('tok');
    expect(FakeEventSource.instances.map((e) => e.url.split('&')[0])).toEqual(['/events?token=tok']);
  });

  it('a spent start code fails every call with the bridge\'s reason', async () => {
    const reason = 'this start address was already used or has expired: start the program again';
    const { win, fetch } = startWindow({ status: 403, body: reason });
    const transport = detectTransport(win);
    await expect(transport.invoke('get_app_info')).rejects.toThrow(reason);
    await expect(transport.invoke('get_app_config')).rejects.toThrow(reason);
    expect(fetch.mock.calls.every(([url]) => url === '/session')).toBe(true);
  });
});
