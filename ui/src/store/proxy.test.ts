// Proxy mode: the one route decision, the plans handed to the gateway (hot switch), the tools'
// bindings and local keys, against a native half that answers as the contract says.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resolveGatewayUrl } from '../api/client';
import { MemoryStorage, setStorage } from '../api/storage';
import { toModelList } from '../api/mapping';
import type { ToolKey } from '../bridge/proxy';
import { createTestStore, installNative, removeNative, sampleCard, samplePlan, type Handler } from '../views/launch/testStore';
import { launchClient, launchClientFromPlan } from './launch';
import { setDefaultPlan } from './plans';
import {
  decideRoute,
  forgetQuitWarning,
  gatewayPlansOf,
  NoGatewayError,
  pushGatewayPlans,
  readToolPlans,
  renewToolKey,
  setProxyMode,
  storeSyncRequest,
} from './proxy';
import { syncClientConfigs } from './sync';

const SERVICE = 'https://gw.example/v1';
const LOCAL = 'http://127.0.0.1:19810/v1';

/** A native half with the gateway's proxy commands and recording injection. */
function fakeNative(extra: Record<string, Handler> = {}) {
  const tools = new Map<string, { key: string; plan_id: string }>();
  let serial = 0;
  const native = {
    tools,
    injected: [] as Array<{ clientId: string; gatewayUrl: string; apiKey: string; models: string[] }>,
    calls: [] as Array<[string, Record<string, unknown>]>,
    of: (command: string) => native.calls.filter(([c]) => c === command).map(([, a]) => a),
  };
  native.calls = installNative({
    kill_client_process: () => true,
    repair_codex_session_visibility: () => ({ success: true, message: '', rows: 0, files: 0 }),
    launch_client_app: () => 'ok',
    set_quit_warning: () => null,
    local_gateway_configure: () => ({ running: true, port: 19810, endpoint_url: LOCAL }),
    local_gateway_set_plans: () => ({ running: true, port: 19810, endpoint_url: LOCAL, last_failover: null }),
    inject_client_configuration: (a) => {
      native.injected.push({
        clientId: String(a.clientId),
        gatewayUrl: String(a.gatewayUrl),
        apiKey: String(a.apiKey),
        models: ((a.models as Array<{ id: string }>) ?? []).map((m) => m.id),
      });
      return ['ok'];
    },
    local_gateway_tool_key: (a): ToolKey => {
      const tool = String(a.tool);
      const known = tools.get(tool);
      const key = !known || a.renew ? `sk-local-${tool}-${++serial}` : known.key;
      const entry = { key, plan_id: typeof a.planId === 'string' ? a.planId : '' };
      tools.set(tool, entry);
      return { tool, ...entry, endpoint_url: LOCAL };
    },
    ...extra,
  });
  return native;
}

const planA = samplePlan({ id: 'a', planName: 'Plan A', apiKey: 'sk-plan-a', supportedModels: toModelList(['gpt-a']) });
const planB = samplePlan({ id: 'b', planName: 'Plan B', apiKey: 'sk-plan-b', supportedModels: toModelList(['gpt-b']) });

function store(proxyMode = false) {
  return createTestStore({
    plans: [planA, planB],
    defaultPlanId: 'a',
    proxyMode,
    serverGatewayUrl: SERVICE,
    clients: [sampleCard('codex'), sampleCard('claude'), sampleCard('opencode'), sampleCard('clawbot'), sampleCard('claude-code')],
  });
}

beforeEach(() => {
  forgetQuitWarning();
  setStorage(new MemoryStorage());
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  removeNative();
  setStorage(undefined);
  vi.restoreAllMocks();
});

describe('decideRoute', () => {
  const direct = { gatewayUrl: SERVICE, apiKey: 'sk-plan-a' };
  const answer = (planId: string | null): ToolKey => ({ tool: 'codex', key: 'sk-local-1', plan_id: planId ?? '', endpoint_url: LOCAL });

  it.each([
    ['off: the service and the plan key', false, 'b', { gatewayUrl: SERVICE, apiKey: 'sk-plan-a', viaGateway: false }, []],
    ['on, launched with a plan: the gateway, the tool key, bound to it', true, 'b', { gatewayUrl: LOCAL, apiKey: 'sk-local-1', viaGateway: true }, [['codex', 'b']]],
    ['on, following the default: bound to nothing', true, null, { gatewayUrl: LOCAL, apiKey: 'sk-local-1', viaGateway: true }, [['codex', null]]],
  ] as const)('%s', async (_name, proxy, planId, expected, asked) => {
    const seen: Array<[string, string | null]> = [];
    const route = await decideRoute(proxy, { clientId: 'codex', planId, direct }, {
      toolKey: async (tool, p) => {
        seen.push([tool, p]);
        return answer(p);
      },
    });
    expect(route).toEqual(expected);
    expect(seen).toEqual(asked);
  });

  it('on without a gateway answer: refuses instead of writing an empty key', async () => {
    await expect(decideRoute(true, { clientId: 'codex', planId: null, direct }, { toolKey: async () => null })).rejects.toBeInstanceOf(NoGatewayError);
  });
});

describe('gatewayPlansOf', () => {
  it('keeps keyed plans in order, expired ones inactive, no model list as []', () => {
    const plans = [
      samplePlan({ id: 'x', planName: '', apiKey: '' }),
      samplePlan({ id: 'e', planName: 'Old', apiKey: 'sk-e', isExpired: true, supportedModels: [] }),
      planA,
    ];
    expect(gatewayPlansOf(plans)).toEqual([
      { planId: 'e', name: 'Old', apiKey: 'sk-e', active: false, models: [], order: 0 },
      { planId: 'a', name: 'Plan A', apiKey: 'sk-plan-a', active: true, models: ['gpt-a'], order: 1 },
    ]);
  });
});

describe('proxy mode switch', () => {
  it('on: every synced tool gets the local gateway and its own key; off: the service and the plan key again', async () => {
    const native = fakeNative();
    const api = store(false);
    await setProxyMode(api, true);
    expect(native.injected.map((i) => [i.clientId, i.gatewayUrl, i.apiKey])).toEqual([
      ['codex', LOCAL, 'sk-local-codex-1'],
      ['opencode', LOCAL, 'sk-local-opencode-2'],
      ['clawbot', LOCAL, 'sk-local-clawbot-3'],
      ['claude-code', LOCAL, 'sk-local-claude-code-4'],
    ]);
    expect(native.of('local_gateway_set_plans')).toHaveLength(1);
    expect(native.of('set_quit_warning').at(-1)).toMatchObject({ enabled: true });
    expect(api.getState().toolKeys.codex).toEqual({ key: 'sk-local-codex-1', planId: '' });

    native.injected.length = 0;
    await setProxyMode(api, false);
    const service = resolveGatewayUrl();
    expect(native.injected.map((i) => [i.clientId, i.gatewayUrl, i.apiKey])).toEqual([
      ['codex', service, 'sk-plan-a'],
      ['opencode', service, 'sk-plan-a'],
      ['clawbot', service, 'sk-plan-a'],
      ['claude-code', service, 'sk-plan-a'],
    ]);
    expect(native.of('set_quit_warning').at(-1)).toMatchObject({ enabled: false });
  });

  it('a failed switch leaves the mode as it was', async () => {
    fakeNative({ local_gateway_configure: () => { throw '端口被占用'; } });
    const api = store(false);
    api.setState({ gateway: { ...api.getState().gateway, isRunning: false } });
    await expect(setProxyMode(api, true)).rejects.toBe('端口被占用');
    expect(api.getState().proxyMode).toBe(false);
  });

  it('without the native half it cannot be turned on', async () => {
    const api = store(false);
    await expect(setProxyMode(api, true)).rejects.toBeInstanceOf(NoGatewayError);
    expect(api.getState().proxyMode).toBe(false);
  });
});

describe('hot switch', () => {
  it('a new default plan goes to the gateway at once, without touching the tools; the same plans are not sent again', async () => {
    const native = fakeNative();
    const api = store(true);
    await pushGatewayPlans(api);
    await pushGatewayPlans(api); // a reload bringing the same plans
    expect(native.of('local_gateway_set_plans')).toHaveLength(1);
    expect(native.of('local_gateway_set_plans')[0]).toMatchObject({ defaultPlanId: 'a' });

    setDefaultPlan(api, 'b');
    await vi.waitFor(() => expect(native.of('local_gateway_set_plans')).toHaveLength(2));
    expect(native.of('local_gateway_set_plans')[1]).toMatchObject({
      defaultPlanId: 'b',
      plans: [expect.objectContaining({ planId: 'a', apiKey: 'sk-plan-a' }), expect.objectContaining({ planId: 'b', apiKey: 'sk-plan-b' })],
    });
    expect(native.injected).toEqual([]);
    expect(native.of('local_gateway_tool_key')).toEqual([]);
  });
});

describe('bindings', () => {
  it('a tool launched with a plan stays bound to it through the background sync; a card launch of another follows the default', async () => {
    const native = fakeNative();
    const api = store(true);
    await launchClientFromPlan(api, 'codex', 'b', SERVICE);
    expect(native.of('local_gateway_tool_key')).toEqual([{ tool: 'codex', planId: 'b' }]);
    expect(native.injected[0]).toMatchObject({ clientId: 'codex', gatewayUrl: LOCAL, apiKey: 'sk-local-codex-1', models: ['gpt-b'] });
    expect(readToolPlans()).toEqual({ codex: 'b' });

    await launchClient(api, 'claude');
    expect(native.of('local_gateway_tool_key').at(-1)).toEqual({ tool: 'claude', planId: null });

    native.injected.length = 0;
    await syncClientConfigs(storeSyncRequest(api, { force: true }));
    const codexAsks = native.of('local_gateway_tool_key').filter((a) => a.tool === 'codex');
    expect(codexAsks.every((a) => a.planId === 'b')).toBe(true);
    expect(native.tools.get('codex')).toEqual({ key: 'sk-local-codex-1', plan_id: 'b' });
    expect(native.injected.find((i) => i.clientId === 'codex')).toMatchObject({ apiKey: 'sk-local-codex-1', models: ['gpt-b'] });
    // the launched tool is kept in step too, still following the default
    expect(native.injected.find((i) => i.clientId === 'claude')).toMatchObject({ gatewayUrl: LOCAL, models: ['gpt-a'] });
  });

  it('a tool bound to a plan that is gone follows the default plan again', async () => {
    const native = fakeNative();
    const api = store(true);
    await launchClientFromPlan(api, 'codex', 'b', SERVICE);
    api.setState({ plans: [planA] });
    await syncClientConfigs(storeSyncRequest(api, { clients: ['codex'] }));
    expect(native.of('local_gateway_tool_key').at(-1)).toEqual({ tool: 'codex', planId: null });
  });

  it('renewing a tool key makes a new key and injects that tool alone with it', async () => {
    const native = fakeNative();
    const api = store(true);
    await setProxyMode(api, true);
    native.injected.length = 0;
    expect(await renewToolKey(api, 'opencode')).toBe(true);
    expect(native.of('local_gateway_tool_key').at(-1)).toEqual({ tool: 'opencode', planId: null, renew: true });
    expect(native.injected).toEqual([expect.objectContaining({ clientId: 'opencode', apiKey: 'sk-local-opencode-5', gatewayUrl: LOCAL })]);
    expect(api.getState().toolKeys.opencode.key).toBe('sk-local-opencode-5');
  });
});
