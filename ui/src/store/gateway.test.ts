// The gateway display record: sample values and memory-only switches without a native gateway; the
// native status and native switches with one.
import { afterEach, describe, expect, it } from 'vitest';
import { setStorage } from '../api/storage';
import { isolatedStore } from '../test-support';
import { refreshGatewayStatus } from './gateway';

type Shell = { __VORNIC__?: { invoke: (c: string, a: unknown) => Promise<unknown> } };

afterEach(() => {
  delete (globalThis as Shell).__VORNIC__;
  setStorage(undefined);
});

const store = isolatedStore;

const status = (over: Record<string, unknown> = {}) => ({
  running: true, enabled: true, port: 19810, listen_host: '127.0.0.1', allow_lan: false, lan_ip: '10.0.0.7',
  endpoint_url: 'http://127.0.0.1:19810/v1', lan_endpoint_url: '', local_key: 'sk-local', upstream_url: '',
  node_name: 'upstream', latency_ms: 12, total_qps: 0, active_concurrency: 0, error: '', ...over,
});

describe('gateway display record', () => {
  it('without a native gateway: sample values, LAN off, switches change only the record', async () => {
    const api = store();
    const g = api.getState().gateway;
    expect(g).toMatchObject({ measured: false, allowLan: false, scope: 'local', listenHost: '127.0.0.1', endpointUrl: 'http://127.0.0.1:19810/v1' });
    await api.getState().toggleAllowLan(true);
    expect(api.getState().gateway).toMatchObject({ allowLan: true, scope: 'lan', endpointUrl: 'http://0.0.0.0:19810/v1', lanEndpointUrl: 'http://192.168.1.188:19810/v1' });
    await api.getState().setGatewayPort(20000);
    expect(api.getState().gateway.lanEndpointUrl).toBe('http://192.168.1.188:20000/v1');
    await api.getState().toggleGateway();
    expect(api.getState().gateway.isRunning).toBe(false);
  });

  it('a shell without the gateway commands leaves the sample values (nothing claimed as measured)', async () => {
    (globalThis as Shell).__VORNIC__ = { invoke: (c) => Promise.reject(new Error(`未知命令: ${c}`)) };
    const api = store();
    const quiet = console.error;
    console.error = () => {};
    try {
      await refreshGatewayStatus(api);
    } finally {
      console.error = quiet;
    }
    expect(api.getState().gateway.measured).toBe(false);
    await api.getState().toggleGateway(); // memory only, no failure
    expect(api.getState().gateway.isRunning).toBe(false);
  });

  it('with a native gateway: its status, its switches, its failures', async () => {
    const calls: Array<[string, unknown]> = [];
    let fail = '';
    (globalThis as Shell).__VORNIC__ = {
      invoke: async (c, a) => {
        calls.push([c, a]);
        if (fail) throw new Error(fail);
        const args = (a ?? {}) as { port?: number; allowLan?: boolean };
        return status({ port: args.port ?? 19810, allow_lan: Boolean(args.allowLan), lan_endpoint_url: args.allowLan ? 'http://10.0.0.7:19810/v1' : '' });
      },
    };
    const api = store();
    await refreshGatewayStatus(api);
    expect(api.getState().gateway).toMatchObject({ measured: true, lanIp: '10.0.0.7', latencyMs: 12, nodeName: 'upstream' });
    await api.getState().toggleAllowLan(true);
    expect(calls.at(-1)).toEqual(['local_gateway_configure', { allowLan: true }]);
    expect(api.getState().gateway).toMatchObject({ allowLan: true, lanEndpointUrl: 'http://10.0.0.7:19810/v1' });
    fail = '端口 20000 已被占用';
    await expect(api.getState().setGatewayPort(20000)).rejects.toThrow('端口 20000 已被占用');
    expect(api.getState().gateway).toMatchObject({ port: 19810, error: '端口 20000 已被占用' });
  });
});
