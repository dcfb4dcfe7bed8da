import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage } from '../api/storage';
import { installFakeFetch, type FakeReply } from '../test-support';
import { createTestStore, installNative, removeNative, sampleBar, sampleCard, samplePlan, type Handler } from '../views/launch/testStore';
import { builtInDiagnostics } from './defaults';
import { fixDiagnostics, normalizeGatewayBase, runDiagnostics } from './diagnostics';
import { markClientManaged } from './managed';
import type { AppState } from './types';

let alerts: string[];
beforeEach(() => {
  setStorage(new MemoryStorage());
  alerts = [];
  vi.stubGlobal('alert', (text: string) => alerts.push(text));
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  removeNative();
  setStorage(undefined);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const goodConfig = (args: Record<string, unknown>) => ({
  client_id: args.clientId,
  found: true,
  config_path: `/home/x/${String(args.clientId)}`,
  gateway_url: args.gatewayUrl,
  gateway_matches: true,
  key_matches: true,
  key_hint: 'sk-tex…',
});

interface Route {
  cloud?: FakeReply;
  gateway?: FakeReply;
}

function network(route: Route = {}) {
  return installFakeFetch((url) => {
    if (url.endsWith('/models')) return route.gateway ?? { body: { object: 'list', data: [] } };
    return route.cloud ?? { body: { code: 0, data: [] } };
  });
}

interface Case {
  name: string;
  state?: Partial<AppState>;
  route?: Route;
  native?: Record<string, Handler> | null;
  expected: Record<string, 'success' | 'failed'>;
  detail?: Record<string, RegExp>;
}

const installedTwo = [sampleCard('codex'), sampleCard('claude'), sampleCard('opencode', { installed: false })];

const cases: Case[] = [
  {
    name: 'everything healthy',
    state: { clients: installedTwo },
    native: { check_client_configuration: goodConfig },
    expected: { 'diag-port': 'success', 'diag-config': 'success', 'diag-network': 'success', 'diag-quota': 'success' },
    // Claude Desktop is installed but not managed: listed, never a failure
    detail: { 'diag-port': /延迟 \d+ ms/, 'diag-config': /^1 个已安装客户端均指向当前网关与密钥；未托管（不检查、不修改）：Claude Desktop$/, 'diag-network': /延迟 \d+ ms/, 'diag-quota': /80%/ },
  },
  {
    name: 'cloud and gateway down',
    state: { clients: installedTwo },
    route: { cloud: 'failed-to-fetch', gateway: 'typeerror' },
    native: { check_client_configuration: goodConfig },
    expected: { 'diag-port': 'failed', 'diag-config': 'success', 'diag-network': 'failed', 'diag-quota': 'success' },
    detail: { 'diag-port': /网关无法访问/, 'diag-network': /云端接口无法访问/ },
  },
  {
    name: 'the gateway rejects the key',
    route: { gateway: { status: 401, body: { error: { message: 'bad key' } } } },
    native: { check_client_configuration: goodConfig },
    expected: { 'diag-port': 'failed', 'diag-config': 'success', 'diag-network': 'success', 'diag-quota': 'success' },
    detail: { 'diag-port': /HTTP 401/ },
  },
  {
    name: 'a client pointing elsewhere and one never configured',
    state: { clients: [sampleCard('codex'), sampleCard('claude'), sampleCard('opencode')] },
    native: {
      check_client_configuration: (a) =>
        a.clientId === 'codex'
          ? { ...goodConfig(a), gateway_url: 'https://old.example/v1', gateway_matches: false }
          : { ...goodConfig(a), found: false, gateway_url: '' },
    },
    expected: { 'diag-port': 'success', 'diag-config': 'failed', 'diag-network': 'success', 'diag-quota': 'success' },
    detail: { 'diag-config': /^Codex Desktop 指向其他网关 \(https:\/\/old\.example\/v1\)；OpenCode Desktop 尚未注入配置；未托管（不检查、不修改）：Claude Desktop$/ },
  },
  {
    name: 'without the native half the client check says it cannot look',
    native: null,
    expected: { 'diag-port': 'success', 'diag-config': 'failed', 'diag-network': 'success', 'diag-quota': 'success' },
    detail: { 'diag-config': /需要在桌面客户端中运行/ },
  },
  {
    name: 'an exhausted 5-hour window and a signed-out user',
    state: { plans: [samplePlan({ sliding5hQuota: sampleBar(0) })] },
    native: { check_client_configuration: goodConfig },
    expected: { 'diag-port': 'success', 'diag-config': 'success', 'diag-network': 'success', 'diag-quota': 'failed' },
    detail: { 'diag-quota': /5 小时配额已耗尽/ },
  },
  {
    name: 'an expired default plan',
    state: { plans: [samplePlan({ isExpired: true, status: 'EXPIRED' })] },
    native: { check_client_configuration: goodConfig },
    expected: { 'diag-port': 'success', 'diag-config': 'success', 'diag-network': 'success', 'diag-quota': 'failed' },
    detail: { 'diag-quota': /已过期/ },
  },
];

describe('runDiagnostics', () => {
  it.each(cases)('$name', async (c) => {
    network(c.route);
    if (c.native) installNative(c.native);
    const api = createTestStore(c.state);
    await runDiagnostics(api);
    const items = api.getState().diagnostics;
    expect(Object.fromEntries(items.map((d) => [d.id, d.status]))).toEqual(c.expected);
    for (const [id, re] of Object.entries(c.detail ?? {})) expect(items.find((d) => d.id === id)?.detail).toMatch(re);
  });

  it('asks the gateway for its models with the default plan\'s key', async () => {
    const { calls } = network();
    installNative({ check_client_configuration: goodConfig });
    const api = createTestStore({ serverGatewayUrl: 'https://gw.example/', plans: [samplePlan({ id: 'x', apiKey: 'sk-x' }), samplePlan({ apiKey: 'sk-default' })] });
    await runDiagnostics(api);
    const gw = calls.find((c) => c.url.endsWith('/models'))!;
    expect(gw.url).toBe('https://gw.example/v1/models');
    expect((gw.init.headers as Record<string, string>).Authorization).toBe('Bearer sk-default');
  });

  it('signed out: no key, no quota', async () => {
    network();
    const api = createTestStore({ user: { ...createTestStore().getState().user, isLoggedIn: false }, plans: [] });
    await runDiagnostics(api);
    const byId = Object.fromEntries(api.getState().diagnostics.map((d) => [d.id, d.status]));
    expect(byId).toMatchObject({ 'diag-port': 'failed', 'diag-quota': 'failed', 'diag-network': 'success' });
  });
});

describe('fixDiagnostics', () => {
  it('re-injects only the stale clients, checks again and says what it did', async () => {
    network();
    let injected = new Set<string>();
    const native = installNative({
      check_client_configuration: (a) => (injected.has(String(a.clientId)) || a.clientId === 'claude' ? goodConfig(a) : { ...goodConfig(a), key_matches: false }),
      inject_client_configuration: (a) => {
        injected = new Set([...injected, String(a.clientId)]);
        return ['ok'];
      },
    });
    const api = createTestStore({ clients: installedTwo });
    await fixDiagnostics(api);
    const injections = native.filter(([n]) => n === 'inject_client_configuration');
    expect(injections.map(([, a]) => [a.clientId, a.apiKey])).toEqual([['codex', 'sk-text-key']]);
    expect((injections[0][1].models as Array<{ id: string }>).map((m) => m.id)).toEqual(['gpt-5.2']);
    expect(api.getState().diagnostics.every((d) => d.status === 'success')).toBe(true);
    expect(alerts).toEqual(['已为 1 个客户端重新注入配置：Codex Desktop\n复查完成，全部项目正常']);
  });

  it('reports a failed re-injection and the items still failing', async () => {
    network({ cloud: 'failed-to-fetch' });
    installNative({
      check_client_configuration: (a) => ({ ...goodConfig(a), found: false }),
      inject_client_configuration: () => {
        throw '写入 config.toml 失败: 只读文件系统';
      },
    });
    const api = createTestStore({ clients: [sampleCard('codex')] });
    await fixDiagnostics(api);
    expect(alerts[0]).toBe(
      'Codex Desktop 重新注入失败：写入 config.toml 失败: 只读文件系统\n复查后仍有 2 项异常：本机客户端配置、云端中控接口',
    );
  });

  it('with nothing stale injects nothing', async () => {
    network();
    const native = installNative({ check_client_configuration: goodConfig });
    await fixDiagnostics(createTestStore());
    expect(native.some(([n]) => n === 'inject_client_configuration')).toBe(false);
    expect(alerts).toEqual(['未发现需要重新注入的客户端配置\n复查完成，全部项目正常']);
  });
});

describe('only managed clients are checked and repaired', () => {
  const staleEverywhere = (a: Record<string, unknown>) => ({ ...goodConfig(a), found: false, gateway_url: '' });

  it('an installed client nobody set up from here is never read, failed or rewritten', async () => {
    network();
    const native = installNative({ check_client_configuration: staleEverywhere, inject_client_configuration: () => ['ok'] });
    const api = createTestStore({ clients: [sampleCard('claude'), sampleCard('hermes')] });
    await fixDiagnostics(api);
    expect(native.map(([n]) => n)).toEqual([]);
    const config = api.getState().diagnostics.find((d) => d.id === 'diag-config')!;
    expect(config.status).toBe('success');
    expect(config.detail).toBe('本机没有由本程序托管的已安装客户端；未托管（不检查、不修改）：Claude Desktop、Hermes Desktop');
  });

  it('once launched or configured from the page it is checked and repaired like the synced ones', async () => {
    network();
    markClientManaged('hermes');
    const native = installNative({ check_client_configuration: staleEverywhere, inject_client_configuration: () => ['ok'] });
    const api = createTestStore({ clients: [sampleCard('claude'), sampleCard('hermes')] });
    await fixDiagnostics(api);
    const injected = native.filter(([n]) => n === 'inject_client_configuration').map(([, a]) => a.clientId);
    expect(injected).toEqual(['hermes']);
    expect(native.filter(([n]) => n === 'check_client_configuration').every(([, a]) => a.clientId === 'hermes')).toBe(true);
  });
});

describe('the local gateway check', () => {
  const status = (patch: Record<string, unknown>) => ({
    running: true, enabled: true, port: 19810, listen_host: '127.0.0.1', allow_lan: false, lan_ip: '', endpoint_url: 'http://127.0.0.1:19810/v1',
    lan_endpoint_url: '', local_key: 'k', upstream_url: '', node_name: '', latency_ms: null, total_qps: 0, active_concurrency: 0, error: '',
    upstream_key_set: true, total_requests: 0, hosted: true, ...patch,
  });
  it.each([
    { name: 'bound with the key', native: () => status({}), state: 'success', detail: '本地网关正在 127.0.0.1:19810 监听，上游密钥已就绪' },
    { name: 'port taken', native: () => status({ running: false, error: '端口 19810 已被占用' }), state: 'failed', detail: '本地网关未在端口 19810 监听：端口 19810 已被占用' },
    { name: 'switched off', native: () => status({ running: false, enabled: false }), state: 'failed', detail: '本地网关未在端口 19810 监听：网关已关闭' },
    { name: 'no upstream key yet', native: () => status({ upstream_key_set: false }), state: 'failed', detail: '本地网关在端口 19810 监听，但尚未拿到上游套餐密钥' },
    { name: 'the status command fails', native: () => { throw '未知命令'; }, state: 'failed', detail: '无法读取本地网关状态：未知命令' },
    { name: 'no native half', native: null, state: 'failed', detail: '需要在桌面客户端中运行才能读取本机配置' },
  ])('$name', async ({ native, state, detail }) => {
    network();
    if (native) installNative({ local_gateway_status: native, check_client_configuration: goodConfig });
    const api = createTestStore({ diagnostics: builtInDiagnostics() });
    await runDiagnostics(api);
    const local = api.getState().diagnostics.find((d) => d.id === 'diag-local')!;
    expect([local.status, local.detail]).toEqual([state, detail]);
  });
});

describe('normalizeGatewayBase', () => {
  it.each([
    ['https://gw.example', 'https://gw.example/v1'],
    ['https://gw.example/', 'https://gw.example/v1'],
    ['https://gw.example/v1/', 'https://gw.example/v1'],
    ['https://gw.example/v1', 'https://gw.example/v1'],
  ])('%s', (input, out) => expect(normalizeGatewayBase(input)).toBe(out));
});
