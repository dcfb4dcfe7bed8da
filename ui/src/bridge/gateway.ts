// The local proxy gateway of the native half, as the page reaches it. Every function answers null
// when the page runs without the native half (the store then shows its built-in display values).
//
// Native commands (snake-case results, camel-case arguments):
//   local_gateway_status     {}                                         -> LocalGatewayStatus
//   local_gateway_configure  {enabled?, allowLan?, port?, upstreamUrl?, upstreamKey?} -> LocalGatewayStatus
//   local_gateway_new_key    {}                                         -> LocalGatewayStatus
import { getInvoke } from './native';

export interface LocalGatewayStatus {
  running: boolean;
  enabled: boolean;
  port: number;
  listen_host: string;
  allow_lan: boolean;
  lan_ip: string;
  endpoint_url: string;
  lan_endpoint_url: string;
  local_key: string;
  upstream_url: string;
  node_name: string;
  latency_ms: number | null;
  total_qps: number;
  active_concurrency: number;
  error: string;
}

export interface LocalGatewayPatch {
  enabled?: boolean;
  allowLan?: boolean;
  port?: number;
  upstreamUrl?: string;
  upstreamKey?: string;
}

async function call(command: string, args: Record<string, unknown> = {}): Promise<LocalGatewayStatus | null> {
  const invoke = getInvoke();
  if (!invoke) return null;
  return (await invoke(command, args)) as LocalGatewayStatus;
}

export function getLocalGatewayStatus(): Promise<LocalGatewayStatus | null> {
  return call('local_gateway_status');
}

/** Rejects with the native failure text (for example a port that is taken). */
export function configureLocalGateway(patch: LocalGatewayPatch): Promise<LocalGatewayStatus | null> {
  return call('local_gateway_configure', { ...patch });
}

export function newLocalGatewayKey(): Promise<LocalGatewayStatus | null> {
  return call('local_gateway_new_key');
}
