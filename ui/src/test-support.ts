// Shared helpers for the page's tests.
import { vi } from 'vitest';
import { MemoryStorage, setStorage } from './api/storage';
import { createAppStore } from './store/createStore';

export interface FakeCall {
  url: string;
  init: RequestInit;
}

export type FakeReply =
  | { status?: number; body?: unknown; raw?: string; delayBodyMs?: number }
  | 'hang'
  | 'typeerror'
  | 'failed-to-fetch';

/** A fetch stand-in answering from a script per URL prefix; records every call. */
export function installFakeFetch(route: (url: string, init: RequestInit) => FakeReply) {
  const calls: FakeCall[] = [];
  const fake = vi.fn((input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = String(input);
    calls.push({ url, init });
    const reply = route(url, init);
    if (reply === 'typeerror') return Promise.reject(new TypeError('NetworkError when attempting to fetch resource.'));
    if (reply === 'failed-to-fetch') return Promise.reject(Object.assign(new Error('Failed to fetch'), { name: 'Error' }));
    if (reply === 'hang') {
      return new Promise<Response>((_, reject) => {
        init.signal?.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')));
      });
    }
    const status = reply.status ?? 200;
    const text = reply.raw ?? (reply.body === undefined ? '' : JSON.stringify(reply.body));
    const response = {
      ok: status >= 200 && status < 300,
      status,
      text: () =>
        reply.delayBodyMs
          ? new Promise<string>((resolve) => setTimeout(() => resolve(text), reply.delayBodyMs))
          : Promise.resolve(text),
    } as unknown as Response;
    return Promise.resolve(response);
  });
  vi.stubGlobal('fetch', fake);
  return { calls, fake };
}

export function headersOf(call: FakeCall): Record<string, string> {
  return (call.init.headers ?? {}) as Record<string, string>;
}

/** A store on in-memory storage with no window events, for testing the store's actions. */
export function isolatedStore() {
  setStorage(new MemoryStorage());
  return createAppStore({ events: null, document: null }).api;
}
