// A small client of the local gateway's WebSocket: answers the connect challenge with the
// core's signed parameters, then sends requests with ids and time limits.
import { BackendApi } from '../../lib/api';
import { errorText } from '../../lib/errors';

export interface GatewayEvent {
  event: string;
  payload: unknown;
  seq?: number;
}

export interface GatewayClientHandlers {
  onEvent?: (e: GatewayEvent) => void;
  onClose?: (reason: string) => void;
}

export interface GatewayClient {
  request<T = unknown>(method: string, params?: Record<string, unknown>, timeoutMs?: number): Promise<T>;
  close(): void;
}

const REQUEST_TIMEOUT_MS = 20_000;
const CONNECT_TIMEOUT_MS = 10_000;
const SOCKET_OPEN = 1;

export const NOT_CONNECTED = 'Gateway WebSocket 尚未连接';
export const CLIENT_CLOSED = 'Gateway WebSocket 已关闭';
export const CONNECT_FAILED = 'Gateway WebSocket 连接失败';
export const MISSING_NONCE = 'Gateway connect challenge 缺少 nonce';
export const SOCKET_CLOSED = '连接已关闭';
export const REQUEST_FAILED = 'Gateway 请求失败';

/** The gateway's WebSocket address for a dashboard address: ws/wss, path ending in "/ws", query kept, fragment dropped. */
export function gatewayWebSocketUrl(dashboardUrl: string): string {
  const url = new URL(dashboardUrl);
  const tls = url.protocol === 'https:' || url.protocol === 'wss:';
  url.protocol = tls ? 'wss:' : 'ws:';
  const path = url.pathname.replace(/\/+$/, '');
  url.pathname = path.endsWith('/ws') ? path : `${path}/ws`;
  url.hash = '';
  return url.toString();
}

function newRequestId(): string {
  const source = globalThis.crypto;
  if (source && typeof source.randomUUID === 'function') return source.randomUUID();
  const random = Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `gw-${Date.now()}-${random}`;
}

function nonBlankText(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

interface Pending {
  resolve: (payload: unknown) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

/**
 * Opens the gateway's WebSocket and completes its "connect" handshake. Rejects with an Error
 * carrying the failure text; there is no time limit on the wait for the challenge.
 */
export function openGatewayClient(
  dashboardUrl: string,
  gatewayToken: string,
  handlers: GatewayClientHandlers = {},
): Promise<GatewayClient> {
  return new Promise<GatewayClient>((resolveOpen, rejectOpen) => {
    const pending = new Map<string, Pending>();
    let closed = false;
    let challenged = false;
    let settled = false;
    let closeReported = false;

    const settleOpen = (error?: string) => {
      if (settled) return;
      settled = true;
      if (error === undefined) resolveOpen(client);
      else rejectOpen(new Error(error));
    };

    const failPending = (reason: string) => {
      const entries = [...pending.values()];
      pending.clear();
      for (const entry of entries) {
        clearTimeout(entry.timer);
        entry.reject(new Error(reason));
      }
    };

    let socket: WebSocket;
    try {
      socket = new WebSocket(gatewayWebSocketUrl(dashboardUrl));
    } catch {
      rejectOpen(new Error(CONNECT_FAILED));
      return;
    }

    const client: GatewayClient = {
      request<T = unknown>(method: string, params: Record<string, unknown> = {}, timeoutMs = REQUEST_TIMEOUT_MS) {
        if (closed || socket.readyState !== SOCKET_OPEN) return Promise.reject(new Error(NOT_CONNECTED));
        const id = newRequestId();
        return new Promise<T>((resolve, reject) => {
          const timer = setTimeout(() => {
            if (pending.delete(id)) reject(new Error(`Gateway 请求超时: ${method}`));
          }, timeoutMs);
          pending.set(id, { resolve: resolve as (payload: unknown) => void, reject, timer });
          try {
            socket.send(JSON.stringify({ type: 'req', id, method, params }));
          } catch {
            clearTimeout(timer);
            pending.delete(id);
            reject(new Error(NOT_CONNECTED));
          }
        });
      },
      close() {
        if (closed) return;
        closed = true;
        failPending(CLIENT_CLOSED);
        settleOpen(CLIENT_CLOSED);
        socket.close();
      },
    };

    const connect = async (nonce: string | undefined) => {
      try {
        if (nonce === undefined) throw new Error(MISSING_NONCE);
        const params = await BackendApi.buildGatewayConnectParams(gatewayToken ?? '', nonce);
        await client.request('connect', params as Record<string, unknown>, CONNECT_TIMEOUT_MS);
        settleOpen();
      } catch (error) {
        const text = errorText(error);
        const socketGone = closed;
        closed = true;
        failPending(text);
        settleOpen(text);
        if (!socketGone) socket.close();
      }
    };

    const onResponse = (frame: Record<string, unknown>) => {
      const id = typeof frame.id === 'string' ? frame.id : undefined;
      const entry = id === undefined ? undefined : pending.get(id);
      if (id === undefined || !entry) return;
      pending.delete(id);
      clearTimeout(entry.timer);
      if (frame.ok === true) {
        entry.resolve(frame.payload);
      } else {
        const error = frame.error;
        entry.reject(new Error((isObject(error) && nonBlankText(error.message)) || REQUEST_FAILED));
      }
    };

    socket.addEventListener('message', (message: MessageEvent) => {
      if (typeof message.data !== 'string') return;
      let frame: unknown;
      try {
        frame = JSON.parse(message.data);
      } catch {
        return;
      }
      if (!isObject(frame)) return;
      if (frame.type === 'res') {
        onResponse(frame);
      } else if (frame.type === 'event' && typeof frame.event === 'string') {
        if (frame.event === 'connect.challenge') {
          if (challenged || closed) return;
          challenged = true;
          const payload = frame.payload;
          const nonce = isObject(payload) ? nonBlankText(payload.nonce)?.trim() : undefined;
          void connect(nonce);
        } else {
          handlers.onEvent?.({
            event: frame.event,
            payload: frame.payload,
            seq: typeof frame.seq === 'number' ? frame.seq : undefined,
          });
        }
      }
    });

    socket.addEventListener('error', () => {
      settleOpen(CONNECT_FAILED);
    });

    socket.addEventListener('close', (event: CloseEvent) => {
      closed = true;
      const reason = nonBlankText(event.reason) ?? SOCKET_CLOSED;
      failPending(reason);
      settleOpen(reason);
      if (!closeReported) {
        closeReported = true;
        handlers.onClose?.(reason);
      }
    });
  });
}
