// The local proxy gateway of the native half, as the page reaches it. Every function answers null
// when the page runs without the native half (the store then shows its built-in display values).
//
// Native commands (snake-case results, camel-case arguments):
//   local_gateway_status     {}                                         -> LocalGatewayStatus
//   local_gateway_configure  {enabled?, allowLan?, port?, upstreamUrl?, upstreamKey?} -> LocalGatewayStatus
//   local_gateway_new_key    {}                                         -> LocalGatewayStatus
// (the proxy-mode commands local_gateway_set_plans, local_gateway_tool_key and local_gateway_log
// are in ./proxy)
import { errorText, getInvoke } from './native';
import { nativeText } from './nativeText';

export interface LocalGatewayStatus {
  /** True exactly while the listener is bound (never in a one-shot command-line call). */
  running: boolean;
  enabled: boolean;
  port: number;
  listen_host: string;
  allow_lan: boolean;
  lan_ip: string;
  endpoint_url: string;
  lan_endpoint_url: string;
  /** The key callers present (Authorization: Bearer or x-api-key). */
  local_key: string;
  upstream_url: string;
  /** The upstream gateway's host (and port when not the scheme's default). */
  node_name: string;
  /** Time to open a TCP connection to the upstream, measured every 30 s; null until measured. */
  latency_ms: number | null;
  /** Requests forwarded per second over the last ten seconds. */
  total_qps: number;
  /** Requests being forwarded right now. */
  active_concurrency: number;
  /** Why the gateway is not running as asked (a taken port...), else "". */
  error: string;
  /** Whether the default plan's key has reached the gateway (it is kept in memory only). */
  upstream_key_set: boolean;
  /** Requests forwarded since the listener started. */
  total_requests: number;
  /** Whether this process hosts the gateway (the window program does; the command line does not). */
  hosted: boolean;
  /** The last time a plan whose quota was spent handed a request to another plan; null when never. */
  last_failover?: LocalGatewayFailover | null;
}

export interface LocalGatewayFailover {
  time_ms: number;
  from_plan_id: string;
  from_plan_name: string;
  to_plan_id: string;
  to_plan_name: string;
  tool: string;
}

export interface LocalGatewayPatch {
  enabled?: boolean;
  allowLan?: boolean;
  port?: number;
  upstreamUrl?: string;
  upstreamKey?: string;
}

/** The record with its `error` (a native text) in the page's language. */
export function withShownError<T>(record: T): T {
  if (!record || typeof record !== 'object') return record;
  const error = (record as { error?: unknown }).error;
  return typeof error === 'string' && error !== '' ? { ...record, error: nativeText(error) } : record;
}

async function call(command: string, args: Record<string, unknown> = {}): Promise<LocalGatewayStatus | null> {
  const invoke = getInvoke();
  if (!invoke) return null;
  try {
    return withShownError((await invoke(command, args)) as LocalGatewayStatus);
  } catch (error) {
    // the native half's failure text, in the page's language, in the form it came
    throw typeof error === 'string' ? errorText(error) : error instanceof Error ? new Error(errorText(error)) : error;
  }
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
