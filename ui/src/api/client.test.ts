import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clearToken,
  getToken,
  isAuthenticated,
  request,
  resolveApiBase,
  resolveGatewayUrl,
  sanitizeGatewayUrl,
  saveGatewayUrl,
  saveToken,
  UNAUTHORIZED_EVENT,
} from './client';
import { configureHosts, resetHostSettings } from './settings';
import { MemoryStorage, setStorage, StorageKeys } from './storage';
import { headersOf, installFakeFetch } from '../test-support';

const PRIMARY = 'https://api.relay.test';
const HUB = 'https://hub.relay.test';
let store: MemoryStorage;

beforeEach(() => {
  store = new MemoryStorage();
  setStorage(store);
  configureHosts({
    apiBase: '',
    hubApiBase: '',
    primaryApiHost: PRIMARY,
    hubHost: HUB,
    serviceDomain: 'relay.test',
    defaultGatewayUrl: `${PRIMARY}/v1`,
    gatewayDenyList: ['your-relay.example', 'old-a.relay.test', 'old-b.relay.test'],
    previewHostSuffix: '.preview.app',
  });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  setStorage(undefined);
  resetHostSettings();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('request headers', () => {
  it('sends JSON content type and the stored bearer token', async () => {
    saveToken('tok-1');
    const { calls } = installFakeFetch(() => ({ body: { code: 0, data: { ok: 1 } } }));
    await expect(request('api/v1/user/me')).resolves.toEqual({ ok: 1 });
    expect(calls[0].url).toBe(`${PRIMARY}/api/v1/user/me`);
    expect(calls[0].init.method).toBe('GET');
    expect(headersOf(calls[0])).toEqual({ 'Content-Type': 'application/json', Authorization: 'Bearer tok-1' });
  });

  it("keeps the caller's authorisation and content type and adds none without a token", async () => {
    const { calls } = installFakeFetch(() => ({ body: { data: 1 } }));
    await request('/x', { headers: { authorization: 'Bearer mine', 'content-type': 'text/plain' } });
    expect(headersOf(calls[0])).toEqual({ authorization: 'Bearer mine', 'content-type': 'text/plain' });
    saveToken('tok');
    await request('/x', { headers: { Authorization: 'Bearer mine' } });
    expect(headersOf(calls[1]).Authorization).toBe('Bearer mine');
  });

  it('sets no content type for a multipart body', async () => {
    const { calls } = installFakeFetch(() => ({ body: { data: 1 } }));
    await request('/upload', { method: 'POST', body: new FormData() });
    expect(headersOf(calls[0])['Content-Type']).toBeUndefined();
  });
});

describe('answers and envelopes', () => {
  it.each([
    ['empty body with 200', { status: 200, raw: '' }, { value: null }],
    ['HTML body with 200', { status: 200, raw: '<html>' }, { value: null }],
    ['HTML body with 502', { status: 502, raw: '<html>bad gateway</html>' }, { error: '网络响应异常 (HTTP 502)' }],
    ['code 7 with message', { body: { code: 7, message: '余额不足' } }, { error: '余额不足' }],
    ['code 7 without message', { body: { code: 7 } }, { error: '请求失败 (错误码: 7)' }],
    ['code 7 with error.message', { body: { code: 7, error: { message: 'bad' } } }, { error: 'bad' }],
    ['500 without code', { status: 500, body: {} }, { error: '请求失败 (错误码: 500)' }],
    ['500 with code 0', { status: 500, body: { code: 0 } }, { error: '请求失败 (错误码: 500)' }],
    ['code absent, data', { body: { data: [1, 2] } }, { value: [1, 2] }],
    ['code 0, no data', { body: { code: 0 } }, { value: null }],
  ])('%s', async (_name, reply, expected) => {
    installFakeFetch(() => reply);
    const p = request('/api/v1/plans');
    if ('error' in expected) await expect(p).rejects.toThrow(expected.error);
    else await expect(p).resolves.toEqual(expected.value);
  });
});

describe('unauthorised answers', () => {
  it('clears the token and announces the sign-out for an ordinary path', async () => {
    saveToken('tok');
    const seen = vi.fn();
    window.addEventListener(UNAUTHORIZED_EVENT, seen);
    installFakeFetch(() => ({ status: 401, body: { code: 401 } }));
    await expect(request('/api/v1/user/subscriptions')).rejects.toThrow('登录会话已过期，请重新登录');
    expect(getToken()).toBeNull();
    expect(seen).toHaveBeenCalledTimes(1);
    window.removeEventListener(UNAUTHORIZED_EVENT, seen);
  });

  it("uses the service's message when it sends one", async () => {
    saveToken('tok');
    installFakeFetch(() => ({ status: 401, body: { message: 'token revoked' } }));
    await expect(request('/api/v1/user/me')).rejects.toThrow('token revoked');
  });

  it.each([
    ['/api/v1/auth/login', {}],
    ['/api/v1/auth/register', {}],
    ['/api/v1/client/notifications', {}],
    ['/api/v1/client/heartbeat', {}],
    ['/api/v1/user/me', { skipAuthHandling: true }],
  ])('leaves the token alone for %s', async (path, options) => {
    saveToken('tok');
    const seen = vi.fn();
    window.addEventListener(UNAUTHORIZED_EVENT, seen);
    installFakeFetch(() => ({ status: 401, body: { code: 401, message: '账号或密码错误' } }));
    await expect(request(path, options)).rejects.toThrow('账号或密码错误');
    expect(getToken()).toBe('tok');
    expect(seen).not.toHaveBeenCalled();
    window.removeEventListener(UNAUTHORIZED_EVENT, seen);
  });

  it('treats a 401 without JSON as a broken answer and keeps the token', async () => {
    saveToken('tok');
    installFakeFetch(() => ({ status: 401, raw: 'Unauthorized' }));
    await expect(request('/api/v1/user/me')).rejects.toThrow('网络响应异常 (HTTP 401)');
    expect(getToken()).toBe('tok');
  });
});

describe('host fallback', () => {
  it('moves to the hub host when the primary host times out after 12 s', async () => {
    vi.useFakeTimers();
    const { calls } = installFakeFetch((url) => (url.startsWith(PRIMARY) ? 'hang' : { body: { data: 'from hub' } }));
    const p = request('/api/v1/plans');
    await vi.advanceTimersByTimeAsync(11_999);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await expect(p).resolves.toBe('from hub');
    expect(calls.map((c) => c.url)).toEqual([`${PRIMARY}/api/v1/plans`, `${HUB}/api/v1/plans`]);
  });

  it('does not try another host after an HTTP 500', async () => {
    const { calls } = installFakeFetch(() => ({ status: 500, body: { code: 500, message: 'upstream down' } }));
    await expect(request('/api/v1/plans')).rejects.toThrow('upstream down');
    expect(calls).toHaveLength(1);
  });

  it('reports a time-out when every host times out', async () => {
    vi.useFakeTimers();
    installFakeFetch(() => 'hang');
    const p = request('/api/v1/plans');
    const check = expect(p).rejects.toThrow('网络连接超时，请检查您的网络连接或稍后重试');
    await vi.advanceTimersByTimeAsync(24_000);
    await check;
  });

  it('names every host when fetching fails everywhere', async () => {
    const { calls } = installFakeFetch(() => 'typeerror');
    await expect(request('/api/v1/plans')).rejects.toThrow(
      `连接云端服务失败 (${PRIMARY} / ${HUB}，请检查网络连接或防火墙设置`,
    );
    expect(calls).toHaveLength(2);
    expect(console.warn).toHaveBeenCalledWith(
      `[网络自愈] 主网关 ${PRIMARY} 连接超时或受阻，自动切换至备选网关 ${HUB} 重试...`,
    );
  });

  it('tries only a custom base outside the service domain', async () => {
    store.setItem(StorageKeys.customApiBase, 'https://my-own.example');
    const { calls } = installFakeFetch(() => 'failed-to-fetch');
    await expect(request('/api/v1/plans')).rejects.toThrow(
      '连接云端服务失败 (https://my-own.example，请检查网络连接或防火墙设置',
    );
    expect(calls).toHaveLength(1);
  });

  it('stops the timer once the response head arrives (the body is not timed)', async () => {
    vi.useFakeTimers();
    const { calls } = installFakeFetch(() => ({ body: { data: 'slow body' }, delayBodyMs: 30_000 }));
    const p = request('/api/v1/plans');
    await vi.advanceTimersByTimeAsync(30_000);
    await expect(p).resolves.toBe('slow body');
    expect(calls[0].init.signal?.aborted).toBe(false);
  });
});

describe('API base resolution', () => {
  it('uses the build setting first, then a stored custom base, then the hub setting, then the primary host', () => {
    expect(resolveApiBase()).toBe(PRIMARY);
    configureHosts({ hubApiBase: 'https://hub-setting.relay.test' });
    expect(resolveApiBase()).toBe('https://hub-setting.relay.test');
    store.setItem(StorageKeys.customApiBase, 'https://custom.example');
    expect(resolveApiBase()).toBe('https://custom.example');
    configureHosts({ apiBase: 'https://fixed.relay.test' });
    expect(resolveApiBase()).toBe('https://fixed.relay.test');
  });

  it('ignores preview-host bases and forgets a stored one', () => {
    configureHosts({ apiBase: 'https://x.preview.app' });
    store.setItem(StorageKeys.customApiBase, 'https://y.preview.app');
    expect(resolveApiBase()).toBe(PRIMARY);
    expect(store.getItem(StorageKeys.customApiBase)).toBeNull();
  });
});

describe('gateway URL', () => {
  it.each([
    [undefined, null],
    ['', null],
    ['   ', null],
    ['///', null],
    [' https://gw.relay.test/v1// ', 'https://gw.relay.test/v1'],
    ['https://your-relay.example/v1', null],
    ['https://old-b.relay.test/v1', null],
  ])('sanitizes %j to %j', (input, expected) => {
    expect(sanitizeGatewayUrl(input)).toBe(expected);
  });

  it('prefers the stored URL, cleaned', () => {
    store.setItem(StorageKeys.serverBaseUrl, 'https://gw.relay.test/v1//');
    expect(resolveGatewayUrl()).toBe('https://gw.relay.test/v1');
  });

  it('drops a deny-listed stored URL and falls back to the brand cache', () => {
    store.setItem(StorageKeys.serverBaseUrl, 'https://old-a.relay.test/v1');
    store.setItem(StorageKeys.brandCache, JSON.stringify({ brand_name: 'X', api_base_url: 'https://portal.relay.test/v1/' }));
    expect(resolveGatewayUrl()).toBe('https://portal.relay.test/v1');
    expect(store.getItem(StorageKeys.serverBaseUrl)).toBeNull();
  });

  it('skips an unreadable cache and ends at the default', () => {
    store.setItem(StorageKeys.brandCache, '{not json');
    expect(resolveGatewayUrl()).toBe(`${PRIMARY}/v1`);
  });

  it('saves the cleaned URL and removes it for none', () => {
    saveGatewayUrl('https://gw.relay.test/v1/');
    expect(store.getItem(StorageKeys.serverBaseUrl)).toBe('https://gw.relay.test/v1');
    saveGatewayUrl('https://your-relay.example/v1');
    expect(store.getItem(StorageKeys.serverBaseUrl)).toBeNull();
  });
});

describe('token and storage failures', () => {
  it('counts a missing storage as no token and never throws', async () => {
    setStorage(null);
    saveToken('x');
    expect(getToken()).toBeNull();
    expect(isAuthenticated()).toBe(false);
    clearToken();
    expect(console.error).toHaveBeenCalledWith('Failed to save client token to localStorage');
    const { calls } = installFakeFetch(() => ({ body: { data: 1 } }));
    await expect(request('/x')).resolves.toBe(1);
    expect(headersOf(calls[0]).Authorization).toBeUndefined();
  });

  it('counts a throwing storage as missing values', () => {
    setStorage({
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    });
    expect(getToken()).toBeNull();
    expect(() => saveToken('x')).not.toThrow();
    expect(resolveGatewayUrl()).toBe(`${PRIMARY}/v1`);
  });
});
