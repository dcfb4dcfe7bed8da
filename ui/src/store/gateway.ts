// The local gateway as the page shows it. With the native half present every value comes from its
// gateway status (`measured` true) and the switches change the real gateway; without it the record
// holds the built-in display values and the switches change only this record.
import { configureLocalGateway, getLocalGatewayStatus, newLocalGatewayKey, type LocalGatewayStatus } from '../bridge/gateway';
import { hasNativeHalf } from '../bridge/native';
import type { ProxyGatewayStatus } from '../bridge/proxy';
import { brand } from '../i18n/brand';
import type { GatewayStatus, StoreApi } from './types';

export const SAMPLE_LAN_IP = '192.168.1.188';
const KEY_PREFIX = 'sk-vn-local-';
const KEY_SUFFIX = '-gw';

export function endpointOf(host: string, port: number): string {
  return `http://${host}:${port}/v1`;
}

export function maskKey(key: string): string {
  return key ? `${key.slice(0, 10)}${'•'.repeat(12)}` : '';
}

/**
 * The display record before anything was measured: not running, no node, latency or traffic figures
 * (none was measured). LAN sharing starts off: the page never claims to share the gateway on the
 * network unless the person turned it on.
 */
export function initialGateway(): GatewayStatus {
  const port = brand.client.localProxyPort;
  return {
    isRunning: false,
    port,
    listenHost: '127.0.0.1',
    scope: 'local',
    allowLan: false,
    lanIp: SAMPLE_LAN_IP,
    endpointUrl: endpointOf('127.0.0.1', port),
    lanEndpointUrl: endpointOf(SAMPLE_LAN_IP, port),
    virtualApiKey: '',
    maskedKey: maskKey(''),
    oauthBinding: '',
    nodeName: '',
    latencyMs: 0,
    totalQps: 0,
    activeConcurrency: 0,
    error: '',
    measured: false,
  };
}

/** What the page may say about the gateway: running or stopped only once the native half measured it. */
export function gatewayState(g: Pick<GatewayStatus, 'isRunning' | 'measured'>): 'running' | 'stopped' | 'unknown' {
  if (g.measured !== true) return 'unknown';
  return g.isRunning ? 'running' : 'stopped';
}

/** The native status mapped onto the display record (the plan key fields are kept). */
export function fromNativeStatus(current: GatewayStatus, s: LocalGatewayStatus): GatewayStatus {
  const allowLan = Boolean(s.allow_lan);
  return {
    ...current,
    isRunning: Boolean(s.running),
    port: s.port,
    listenHost: s.listen_host || (allowLan ? '0.0.0.0' : '127.0.0.1'),
    scope: allowLan ? 'lan' : 'local',
    allowLan,
    lanIp: s.lan_ip || '',
    endpointUrl: s.endpoint_url || endpointOf('127.0.0.1', s.port),
    lanEndpointUrl: s.lan_endpoint_url || (s.lan_ip ? endpointOf(s.lan_ip, s.port) : ''),
    nodeName: s.node_name || '',
    latencyMs: typeof s.latency_ms === 'number' ? s.latency_ms : 0,
    totalQps: Number(s.total_qps) || 0,
    activeConcurrency: Number(s.active_concurrency) || 0,
    error: s.error || '',
    measured: true,
    lastFailover: (s as ProxyGatewayStatus).last_failover ?? current.lastFailover ?? null,
  };
}

function apply(api: StoreApi, status: LocalGatewayStatus | null): boolean {
  if (!status) return false;
  api.setState((st) => ({ gateway: fromNativeStatus(st.gateway, status) }));
  return true;
}

/** Reads the native gateway status once (start-up); without the native half nothing changes. */
export async function refreshGatewayStatus(api: StoreApi): Promise<void> {
  try {
    apply(api, await getLocalGatewayStatus());
  } catch (error) {
    console.error('读取本地网关状态失败:', error);
  }
}

/** Records a native failure on the display record and hands it on to the caller. */
async function native(api: StoreApi, run: () => Promise<LocalGatewayStatus | null>): Promise<boolean> {
  try {
    return apply(api, await run());
  } catch (error) {
    const text = error instanceof Error ? error.message : String(error);
    api.setState((st) => ({ gateway: { ...st.gateway, error: text } }));
    throw error instanceof Error ? error : new Error(text);
  }
}

/** The native gateway answered its status: switches go to it, not to the display record. */
function nativeGateway(api: StoreApi): boolean {
  return hasNativeHalf() && api.getState().gateway.measured === true;
}

/** Without a measured native gateway there is nothing to start: the record never claims it runs. */
export async function toggleGateway(api: StoreApi): Promise<void> {
  const g = api.getState().gateway;
  if (nativeGateway(api)) await native(api, () => configureLocalGateway({ enabled: !g.isRunning }));
}

export async function toggleAllowLan(api: StoreApi, on: boolean): Promise<void> {
  if (nativeGateway(api) && (await native(api, () => configureLocalGateway({ allowLan: on })))) return;
  api.setState((st) => {
    const listenHost = on ? '0.0.0.0' : '127.0.0.1';
    return {
      gateway: {
        ...st.gateway,
        allowLan: on,
        scope: on ? 'lan' : 'local',
        listenHost,
        endpointUrl: endpointOf(listenHost, st.gateway.port),
        lanEndpointUrl: endpointOf(st.gateway.lanIp, st.gateway.port),
      },
    };
  });
}

/** Rejects with the native failure text (for example a port that is taken). */
export async function setGatewayPort(api: StoreApi, port: number): Promise<void> {
  if (nativeGateway(api) && (await native(api, () => configureLocalGateway({ port })))) return;
  api.setState((st) => ({
    gateway: {
      ...st.gateway,
      port,
      endpointUrl: endpointOf(st.gateway.listenHost, port),
      lanEndpointUrl: endpointOf(st.gateway.lanIp, port),
    },
  }));
}

export function setGatewayNode(api: StoreApi, name: string, latencyMs: number): void {
  api.setState((st) => ({ gateway: { ...st.gateway, nodeName: name, latencyMs } }));
}

export async function refreshGatewayKey(api: StoreApi): Promise<void> {
  if (nativeGateway(api) && (await native(api, () => newLocalGatewayKey()))) return;
  const random = Math.random().toString(36).slice(2, 10).padEnd(8, '0');
  const key = `${KEY_PREFIX}${random}${KEY_SUFFIX}`;
  api.setState((st) => ({ gateway: { ...st.gateway, virtualApiKey: key, maskedKey: maskKey(key) } }));
}

/**
 * The default plan's key becomes the gateway record's key; a native gateway forwards with it (and the
 * service's gateway URL) from now on. Every plan reload (every 30 s) brings the same key again: the
 * native gateway hears of it only when it changed; a page on screen (`shown`) still reads the status
 * (the LAN address, a failed listener), a hidden one asks nothing.
 */
export function setGatewayPlanKey(api: StoreApi, key: string, upstreamUrl?: string, shown = true): void {
  if (!key) return;
  api.setState((st) => ({ gateway: { ...st.gateway, virtualApiKey: key, maskedKey: maskKey(key) } }));
  if (!nativeGateway(api)) return;
  const upstream = `${key}\n${upstreamUrl ?? ''}`;
  if (pushedUpstream.get(api) === upstream) {
    if (shown) void refreshGatewayStatus(api);
    return;
  }
  configureLocalGateway({ upstreamKey: key, ...(upstreamUrl ? { upstreamUrl } : {}) })
    .then((status) => {
      if (apply(api, status)) pushedUpstream.set(api, upstream);
    })
    .catch((error: unknown) => {
      pushedUpstream.delete(api);
      console.error('更新本地网关上游失败:', error);
    });
}

/** The plan key and gateway URL each store last handed to the native gateway. */
const pushedUpstream = new WeakMap<StoreApi, string>();
