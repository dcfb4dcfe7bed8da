// The gateway display record: sample values and memory-only switches without a native gateway; the
// native status and native switches with one.
import { afterEach, describe, expect, it } from 'vitest';
import { setStorage } from '../api/storage';
import { isolatedStore } from '../test-support';
import { gatewayState, refreshGatewayStatus, setGatewayPlanKey } from './gateway';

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

/** A native half whose gateway commands answer `answer(args)`, or fail with `fail` when it is set. */
function nativeShell(answer: (args: unknown) => unknown) {
  const shell = { calls: [] as Array<[string, unknown]>, fail: '' };
  (globalThis as Shell).__VORNIC__ = {
    invoke: async (c, a) => {
      shell.calls.push([c, a]);
      if (shell.fail) throw new Error(shell.fail);
      return answer(a);
    },
  };
  return shell;
}

describe('gateway display record', () => {
  it('without a native gateway: sample values, LAN off, switches change only the record', async () => {
    const api = store();
    const g = api.getState().gateway;
    expect(g).toMatchObject({ measured: false, allowLan: false, scope: 'local', listenHost: '127.0.0.1', endpointUrl: 'http://127.0.0.1:19810/v1' });
    // nothing measured: not running, and no node, latency or traffic figure
    expect(g).toMatchObject({ isRunning: false, nodeName: '', latencyMs: 0, totalQps: 0, activeConcurrency: 0 });
    expect(gatewayState(g)).toBe('unknown');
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
    const shell = nativeShell((a) => {
      const args = (a ?? {}) as { port?: number; allowLan?: boolean };
      return status({ port: args.port ?? 19810, allow_lan: Boolean(args.allowLan), lan_endpoint_url: args.allowLan ? 'http://10.0.0.7:19810/v1' : '' });
    });
    const calls = shell.calls;
    const api = store();
    await refreshGatewayStatus(api);
    expect(api.getState().gateway).toMatchObject({ measured: true, lanIp: '10.0.0.7', latencyMs: 12, nodeName: 'upstream' });
    await api.getState().toggleAllowLan(true);
    expect(calls.at(-1)).toEqual(['local_gateway_configure', { allowLan: true }]);
    expect(api.getState().gateway).toMatchObject({ allowLan: true, lanEndpointUrl: 'http://10.0.0.7:19810/v1' });
    shell.fail = '端口 20000 已被占用';
    await expect(api.getState().setGatewayPort(20000)).rejects.toThrow('端口 20000 已被占用');
    expect(api.getState().gateway).toMatchObject({ port: 19810, error: '端口 20000 已被占用' });
  });

  it('the plan key reaches the native gateway when it changes, not at every reload', async () => {
    const shell = nativeShell(() => status());
    const quiet = console.error;
    console.error = () => {};
    try {
      const api = store();
      await refreshGatewayStatus(api);
      // [key, url, page shown, native call fails, native calls made]
      const steps: Array<[string, string, boolean, boolean, string[]]> = [
        ['sk-a', 'https://gw.example.com/v1', false, false, ['local_gateway_configure']],
        ['sk-a', 'https://gw.example.com/v1', false, false, []], // hidden reload: nothing
        ['sk-a', 'https://gw.example.com/v1', true, false, ['local_gateway_status']], // shown: status only
        ['sk-b', 'https://gw.example.com/v1', false, false, ['local_gateway_configure']], // new key
        ['sk-b', 'https://gw2.example.com/v1', false, false, ['local_gateway_configure']], // new URL
        ['sk-c', 'https://gw2.example.com/v1', false, true, ['local_gateway_configure']], // fails...
        ['sk-c', 'https://gw2.example.com/v1', false, false, ['local_gateway_configure']], // ...so it is sent again
        ['sk-c', 'https://gw2.example.com/v1', false, false, []],
      ];
      for (const [key, url, shown, failing, expected] of steps) {
        shell.fail = failing ? '网关不可用' : '';
        shell.calls.length = 0;
        setGatewayPlanKey(api, key, url, shown);
        await new Promise((resolve) => setTimeout(resolve, 0));
        expect(shell.calls.map(([c]) => c), `${key} ${url} ${shown ? 'shown' : 'hidden'}`).toEqual(expected);
        expect(api.getState().gateway.virtualApiKey).toBe(key);
      }
    } finally {
      console.error = quiet;
    }
  });
});

describe('gatewayState', () => {
  it.each([
    [{ isRunning: true, measured: false }, 'unknown'],
    [{ isRunning: true, measured: undefined }, 'unknown'],
    [{ isRunning: false, measured: false }, 'unknown'],
    [{ isRunning: true, measured: true }, 'running'],
    [{ isRunning: false, measured: true }, 'stopped'],
  ] as const)('%j is %s', (g, state) => expect(gatewayState(g)).toBe(state));
});
