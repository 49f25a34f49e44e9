import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeCore, type FakeCore } from '../../../testing/fakeCore';
import { gatewayWebSocketUrl, openGatewayClient, type GatewayClient } from '../gatewayClient';

vi.mock('../../../lib/bridge', async (importOriginal) =>
  (await import('../../../testing/bridgeMock')).mockedBridge(importOriginal),
);

interface Frame {
  type: string;
  id: string;
  method: string;
  params: Record<string, unknown>;
}

/** The browser socket as the client sees it; the test plays the gateway. */
class FakeSocket extends EventTarget {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: Frame[] = [];
  closeCalls = 0;

  constructor(readonly url: string) {
    super();
    FakeSocket.all.push(this);
  }

  send(text: string) {
    if (this.readyState !== 1) throw new Error('InvalidStateError');
    this.sent.push(JSON.parse(text) as Frame);
  }

  close() {
    this.closeCalls += 1;
    this.readyState = 3;
  }

  // Gateway side.
  open() {
    this.readyState = 1;
    this.dispatchEvent(new Event('open'));
  }

  receive(frame: unknown) {
    const data = typeof frame === 'string' ? frame : JSON.stringify(frame);
    this.dispatchEvent(new MessageEvent('message', { data }));
  }

  challenge(nonce: unknown = 'nonce-1') {
    this.receive({ type: 'event', event: 'connect.challenge', payload: { nonce, ts: 1 } });
  }

  answer(id: string, ok: boolean, body: Record<string, unknown> = {}) {
    this.receive({ type: 'res', id, ok, ...body });
  }

  drop(reason = '') {
    this.readyState = 3;
    this.dispatchEvent(new CloseEvent('close', { code: 1008, reason }));
  }

  fail() {
    this.dispatchEvent(new Event('error'));
  }

  requests(method?: string): Frame[] {
    return this.sent.filter((f) => method === undefined || f.method === method);
  }
}

const DASHBOARD = 'http://127.0.0.1:18789/?token=abc';
const PARAMS = { auth: { token: 'abc' }, client: { id: 'openclaw-control-ui' }, device: { nonce: 'nonce-1' } };

let core: FakeCore;

function socket(): FakeSocket {
  const s = FakeSocket.all.at(-1);
  if (!s) throw new Error('no socket was opened');
  return s;
}

/** Lets the client's awaited steps (bridge call, send) run. */
async function settle() {
  for (let i = 0; i < 5; i += 1) await Promise.resolve();
}

/** Opens a client through a full handshake. */
async function connected(handlers?: Parameters<typeof openGatewayClient>[2]): Promise<GatewayClient> {
  const opening = openGatewayClient(DASHBOARD, 'abc', handlers);
  socket().open();
  socket().challenge();
  await vi.waitFor(() => expect(socket().requests('connect')).toHaveLength(1));
  socket().answer(socket().requests('connect')[0].id, true, { payload: { type: 'hello-ok' } });
  return opening;
}

beforeEach(() => {
  FakeSocket.all = [];
  vi.stubGlobal('WebSocket', FakeSocket);
  core = installFakeCore();
  core.command('build_gateway_connect_params', () => PARAMS);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('gatewayWebSocketUrl', () => {
  const cases = [
    { name: 'root path with token query', input: 'http://127.0.0.1:18789/?token=abc', want: 'ws://127.0.0.1:18789/ws?token=abc' },
    { name: 'no path', input: 'http://localhost:18789', want: 'ws://localhost:18789/ws' },
    { name: 'path ending in /ws/', input: 'http://127.0.0.1:18789/gw/ws/', want: 'ws://127.0.0.1:18789/gw/ws' },
    { name: 'other path gets /ws', input: 'http://127.0.0.1:18789/control//', want: 'ws://127.0.0.1:18789/control/ws' },
    { name: 'a segment merely ending in ws', input: 'http://127.0.0.1:1/news', want: 'ws://127.0.0.1:1/news/ws' },
    { name: 'fragment dropped, query kept', input: 'http://127.0.0.1:18789/?token=a%2Bb#token=x', want: 'ws://127.0.0.1:18789/ws?token=a%2Bb' },
    { name: 'https becomes wss', input: 'https://gw.example.test/base?x=1', want: 'wss://gw.example.test/base/ws?x=1' },
  ];
  for (const c of cases) {
    it(c.name, () => {
      expect(gatewayWebSocketUrl(c.input)).toBe(c.want);
    });
  }
});

describe('openGatewayClient handshake', () => {
  it('sends the core parameters unchanged as the connect request', async () => {
    const client = await connected();

    expect(socket().url).toBe('ws://127.0.0.1:18789/ws?token=abc');
    expect(core.calls('build_gateway_connect_params')).toEqual([{ gatewayToken: 'abc', connectNonce: 'nonce-1' }]);
    const [connect] = socket().requests('connect');
    expect(connect.type).toBe('req');
    expect(connect.params).toEqual(PARAMS);
    client.close();
  });

  it('passes an empty token on as empty text', async () => {
    const opening = openGatewayClient(DASHBOARD, '');
    socket().open();
    socket().challenge('  n-2  ');
    await vi.waitFor(() => expect(socket().requests('connect')).toHaveLength(1));
    expect(core.calls('build_gateway_connect_params')).toEqual([{ gatewayToken: '', connectNonce: 'n-2' }]);
    socket().answer(socket().requests('connect')[0].id, true);
    (await opening).close();
  });

  const blankNonces = [
    { name: 'blank', nonce: '   ' },
    { name: 'missing', nonce: undefined },
    { name: 'not text', nonce: 42 },
  ];
  for (const c of blankNonces) {
    it(`fails on a ${c.name} nonce and closes the socket`, async () => {
      const opening = openGatewayClient(DASHBOARD, 'abc');
      socket().open();
      socket().receive({ type: 'event', event: 'connect.challenge', payload: c.nonce === undefined ? {} : { nonce: c.nonce } });

      await expect(opening).rejects.toThrow('Gateway connect challenge 缺少 nonce');
      expect(socket().closeCalls).toBe(1);
      expect(socket().sent).toEqual([]);
      expect(core.calls('build_gateway_connect_params')).toEqual([]);
    });
  }

  it('answers a second challenge with no second connect', async () => {
    const opening = openGatewayClient(DASHBOARD, 'abc');
    socket().open();
    socket().challenge('first');
    socket().challenge('second');
    await vi.waitFor(() => expect(socket().requests('connect')).toHaveLength(1));
    socket().challenge('third');
    await settle();

    expect(socket().requests('connect')).toHaveLength(1);
    expect(core.calls('build_gateway_connect_params')).toEqual([{ gatewayToken: 'abc', connectNonce: 'first' }]);
    socket().answer(socket().requests('connect')[0].id, true);
    (await opening).close();
  });

  const connectFailures = [
    {
      name: 'the core refuses to sign',
      run: (s: FakeSocket) => {
        core.command('build_gateway_connect_params', () => {
          throw '读取设备身份失败: broken';
        });
        s.challenge();
      },
      want: '读取设备身份失败: broken',
      closes: true,
    },
    {
      name: 'the gateway refuses the connect',
      run: async (s: FakeSocket) => {
        s.challenge();
        await vi.waitFor(() => expect(s.requests('connect')).toHaveLength(1));
        s.answer(s.requests('connect')[0].id, false, { error: { code: 'INVALID_REQUEST', message: 'origin not allowed' } });
      },
      want: 'origin not allowed',
      closes: true,
    },
    {
      name: 'the socket closes with a reason before the challenge',
      run: (s: FakeSocket) => s.drop('origin not allowed (open the Control UI from the gateway host)'),
      want: 'origin not allowed (open the Control UI from the gateway host)',
      closes: false,
    },
    {
      name: 'the socket closes without a reason during the connect',
      run: async (s: FakeSocket) => {
        s.challenge();
        await vi.waitFor(() => expect(s.requests('connect')).toHaveLength(1));
        s.drop('  ');
      },
      want: '连接已关闭',
      closes: false,
    },
    {
      name: 'a socket error comes before the close',
      run: (s: FakeSocket) => {
        s.fail();
        s.drop('later reason');
      },
      want: 'Gateway WebSocket 连接失败',
      closes: false,
    },
  ];
  for (const c of connectFailures) {
    it(`fails the open when ${c.name}`, async () => {
      const onClose = vi.fn();
      const opening = openGatewayClient(DASHBOARD, 'abc', { onClose });
      socket().open();
      const outcome = expect(opening).rejects.toThrow(c.want);
      await c.run(socket());
      await outcome;
      expect(socket().closeCalls).toBe(c.closes ? 1 : 0);
    });
  }

  it('fails the open with the connect time-out', async () => {
    vi.useFakeTimers();
    const opening = openGatewayClient(DASHBOARD, 'abc');
    const outcome = expect(opening).rejects.toThrow('Gateway 请求超时: connect');
    socket().open();
    socket().challenge();
    await vi.waitFor(() => expect(socket().requests('connect')).toHaveLength(1));
    await vi.advanceTimersByTimeAsync(10_000);
    await outcome;
    expect(socket().closeCalls).toBe(1);
  });
});

describe('GatewayClient requests', () => {
  it('matches responses by id in any order and ignores strays', async () => {
    const client = await connected();
    const first = client.request('doctor.memory.status');
    const second = client.request('health', { probe: true });
    const [a, b] = socket().requests().slice(1);
    expect(a).toMatchObject({ type: 'req', method: 'doctor.memory.status', params: {} });
    expect(b).toMatchObject({ method: 'health', params: { probe: true } });
    expect(a.id).not.toBe(b.id);

    socket().receive('not json');
    socket().answer('unknown-id', true, { payload: 'stray' });
    socket().answer(b.id, true, { payload: { ok: 2 } });
    socket().answer(a.id, true, { payload: { dreaming: { enabled: true } } });

    await expect(first).resolves.toEqual({ dreaming: { enabled: true } });
    await expect(second).resolves.toEqual({ ok: 2 });
    client.close();
  });

  const refusals = [
    { name: 'no error', body: {}, want: 'Gateway 请求失败' },
    { name: 'blank message', body: { error: { message: '  ' } }, want: 'Gateway 请求失败' },
    { name: 'message not text', body: { error: { message: 7 } }, want: 'Gateway 请求失败' },
    { name: 'message', body: { error: { message: 'unknown method: x' } }, want: 'unknown method: x' },
  ];
  for (const c of refusals) {
    it(`fails a refused request (${c.name})`, async () => {
      const client = await connected();
      const request = client.request('x');
      socket().answer(socket().requests('x')[0].id, false, c.body);
      await expect(request).rejects.toThrow(c.want);
      client.close();
    });
  }

  it('times a request out by its limit and ignores a late answer', async () => {
    const client = await connected();
    vi.useFakeTimers();
    const slow = client.request('doctor.memory.status', {}, 500);
    const outcome = expect(slow).rejects.toThrow('Gateway 请求超时: doctor.memory.status');
    await vi.advanceTimersByTimeAsync(500);
    await outcome;
    socket().answer(socket().requests('doctor.memory.status')[0].id, true, { payload: 1 });

    const other = client.request('health');
    await vi.advanceTimersByTimeAsync(19_999);
    socket().answer(socket().requests('health')[0].id, true, { payload: 'fine' });
    await expect(other).resolves.toBe('fine');
    client.close();
  });

  it('close() fails the pending request and later ones', async () => {
    const client = await connected();
    const pending = client.request('doctor.memory.status');
    client.close();
    client.close();

    await expect(pending).rejects.toThrow('Gateway WebSocket 已关闭');
    await expect(client.request('health')).rejects.toThrow('Gateway WebSocket 尚未连接');
    expect(socket().closeCalls).toBe(1);
  });

  it('a close by the gateway fails pending requests with its reason and tells the handler', async () => {
    const onClose = vi.fn();
    const client = await connected({ onClose });
    const pending = client.request('doctor.memory.status');
    socket().drop('service restart');

    await expect(pending).rejects.toThrow('service restart');
    expect(onClose).toHaveBeenCalledWith('service restart');
    await expect(client.request('health')).rejects.toThrow('Gateway WebSocket 尚未连接');
  });

  it('hands other events to the event handler', async () => {
    const onEvent = vi.fn();
    const client = await connected({ onEvent });
    socket().receive({ type: 'event', event: 'tick', payload: { ts: 5 }, seq: 3 });
    socket().receive({ type: 'event', event: 'presence', payload: [] });

    expect(onEvent.mock.calls).toEqual([
      [{ event: 'tick', payload: { ts: 5 }, seq: 3 }],
      [{ event: 'presence', payload: [], seq: undefined }],
    ]);
    client.close();
  });
});
