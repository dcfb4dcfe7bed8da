// The local proxy gateway of the native half, as the page reaches it. Every function answers null
// when the page runs without the native half (the store then shows its built-in display values).
//
// Native commands (snake-case results, camel-case arguments):
//   local_gateway_status     {}                                         -> LocalGatewayStatus
//   local_gateway_configure  {enabled?, allowLan?, port?, upstreamUrl?, upstreamKey?} -> LocalGatewayStatus
//   local_gateway_new_key    {}                                         -> LocalGatewayStatus
//   local_gateway_set_plans  {plans, defaultPlanId}                     -> LocalGatewayStatus
//   local_gateway_tool_key   {tool, planId?, renew?}                    -> LocalGatewayToolKey
//   local_gateway_log        {afterId?}                                 -> {entries: LocalGatewayLogEntry[]}
import { getInvoke } from './native';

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
  /** The last time a plan with its quota spent handed a request to another plan; null when none. */
  last_failover: LocalGatewayFailover | null;
}

export interface LocalGatewayFailover {
  time_ms: number;
  from_plan_id: string;
  from_plan_name: string;
  to_plan_id: string;
  to_plan_name: string;
  tool: string;
}

/** One of the person's plans as the gateway routes with it; the key stays in memory only. */
export interface LocalGatewayPlan {
  planId: string;
  name: string;
  apiKey: string;
  active: boolean;
  /** [] = the service sent no model list (the plan serves every model). */
  models: string[];
  order: number;
}

export interface LocalGatewayToolKey {
  tool: string;
  key: string;
  /** "" = the tool follows the default plan. */
  plan_id: string;
  endpoint_url: string;
}

/** One forwarded request (never bodies or keys); the last 1,000 are kept, newest last. */
export interface LocalGatewayLogEntry {
  id: number;
  time_ms: number;
  tool: string;
  user_agent: string;
  model: string;
  plan_id: string;
  plan_name: string;
  /** What the caller got; 0 when the caller went away before any answer. */
  status: number;
  ttfb_ms: number;
  duration_ms: number;
  input_tokens: number | null;
  output_tokens: number | null;
  /** The plan that answered quota-spent before this one took over, or "". */
  failed_over_from: string;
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

/** Hands the gateway the person's plans and the default plan (the next request uses them). */
export function setLocalGatewayPlans(plans: LocalGatewayPlan[], defaultPlanId: string): Promise<LocalGatewayStatus | null> {
  return call('local_gateway_set_plans', { plans, defaultPlanId });
}

/** A managed tool's own local key (made on first use); planId null follows the default plan. */
export async function localGatewayToolKey(
  tool: string,
  planId: string | null = null,
  renew = false,
): Promise<LocalGatewayToolKey | null> {
  const invoke = getInvoke();
  if (!invoke) return null;
  return (await invoke('local_gateway_tool_key', { tool, planId, renew })) as LocalGatewayToolKey;
}

/** The request log after `afterId` (all kept entries when absent). */
export async function localGatewayLog(afterId?: number): Promise<LocalGatewayLogEntry[] | null> {
  const invoke = getInvoke();
  if (!invoke) return null;
  const answer = (await invoke('local_gateway_log', afterId === undefined ? {} : { afterId })) as {
    entries: LocalGatewayLogEntry[];
  };
  return answer.entries;
}
