// @vitest-environment node
// The cloud client must run in plain Node (the sandbox cloud's tests use it): no DOM, no storage.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchCurrentUser, getToken, login, MemoryStorage, setStorage, configureHosts, resetHostSettings } from './index';
import { installFakeFetch } from '../test-support';

afterEach(() => {
  setStorage(undefined);
  resetHostSettings();
  vi.unstubAllGlobals();
});

describe('cloud client under Node', () => {
  it('works without any storage and survives a 401 without an event target', async () => {
    expect(typeof (globalThis as { document?: unknown }).document).toBe('undefined');
    configureHosts({ primaryApiHost: 'http://127.0.0.1:9', hubHost: '', serviceDomain: '127.0.0.1', apiBase: '', hubApiBase: '' });
    installFakeFetch(() => ({ status: 401, body: { code: 401, message: 'no' } }));
    await expect(fetchCurrentUser()).rejects.toThrow('no');
    expect(getToken()).toBeNull();
  });

  it('keeps a session in an installed memory storage', async () => {
    setStorage(new MemoryStorage());
    configureHosts({ primaryApiHost: 'http://127.0.0.1:9', hubHost: '', serviceDomain: '127.0.0.1', apiBase: '', hubApiBase: '' });
    const { calls } = installFakeFetch((url) =>
      url.endsWith('/login') ? { body: { data: { token: 'abc' } } } : { body: { data: { id: 'u1', email: 'a@b.c' } } },
    );
    await login('a@b.c', 'pw');
    await expect(fetchCurrentUser()).resolves.toEqual({ id: 'u1', email: 'a@b.c' });
    expect((calls[1].init.headers as Record<string, string>).Authorization).toBe('Bearer abc');
  });
});
