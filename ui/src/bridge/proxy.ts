// Proxy mode as the page reaches the native half: the plans the local gateway forwards with, each
// tool's own local key, the request log, start at login and the quit warning. Every function answers
// null when the page runs without the native half.
//
// Native commands (snake-case results, camel-case arguments):
//   local_gateway_set_plans  {plans: [{planId, name, apiKey, active, models, order}], defaultPlanId} -> LocalGatewayStatus
//   local_gateway_tool_key   {tool, planId?: string | null, renew?: boolean}  -> ToolKey
//   local_gateway_log        {afterId?: number}                               -> {entries: RequestLogEntry[]}
//   start_at_login_status    {}                                               -> StartAtLogin
//   set_start_at_login       {enabled: boolean}                               -> StartAtLogin
//   set_quit_warning         {enabled, title, text, confirm, cancel}          -> null
import { withShownError, type LocalGatewayStatus } from './gateway';
import { errorText, getInvoke } from './native';

export interface GatewayPlan {
  planId: string;
  name: string;
  apiKey: string;
  active: boolean;
  /** [] when the service sent no model list. */
  models: string[];
  order: number;
}

export interface ToolKey {
  tool: string;
  key: string;
  /** "" when the tool follows the default plan. */
  plan_id: string;
  endpoint_url: string;
}

export interface RequestLogEntry {
  id: number;
  time_ms: number;
  tool: string;
  user_agent: string;
  model: string;
  plan_id: string;
  plan_name: string;
  status: number;
  ttfb_ms: number | null;
  duration_ms: number | null;
  input_tokens: number | null;
  output_tokens: number | null;
  /** The plan id the request was first sent with when another plan took over, else "". */
  failed_over_from: string;
  error: string;
}

export interface Failover {
  time_ms: number;
  from_plan_id: string;
  from_plan_name: string;
  to_plan_id: string;
  to_plan_name: string;
  tool: string;
}

export interface StartAtLogin {
  enabled: boolean;
  /** Where the entry lives (the autostart file or the Run value), for the person to see. */
  location: string;
}

export interface QuitWarning {
  enabled: boolean;
  title: string;
  text: string;
  confirm: string;
  cancel: string;
}

/** The gateway status of a native half that knows about failover. */
export type ProxyGatewayStatus = LocalGatewayStatus & { last_failover?: Failover | null };

async function call<T>(command: string, args: Record<string, unknown> = {}): Promise<T | null> {
  const invoke = getInvoke();
  if (!invoke) return null;
  try {
    return (await invoke(command, args)) as T;
  } catch (error) {
    // the native half's failure text, in the page's language, in the form it came
    throw typeof error === 'string' ? errorText(error) : error instanceof Error ? new Error(errorText(error)) : error;
  }
}

export async function setGatewayPlans(plans: GatewayPlan[], defaultPlanId: string): Promise<ProxyGatewayStatus | null> {
  return withShownError(await call<ProxyGatewayStatus>('local_gateway_set_plans', { plans, defaultPlanId }));
}

/** Creates the tool's key on first use; `planId` null follows the default plan; `renew` makes a new key. */
export function toolKey(tool: string, planId: string | null, renew = false): Promise<ToolKey | null> {
  return call('local_gateway_tool_key', { tool, planId, ...(renew ? { renew: true } : {}) });
}

export async function requestLog(afterId?: number): Promise<RequestLogEntry[] | null> {
  const answer = await call<{ entries?: RequestLogEntry[] }>('local_gateway_log', afterId !== undefined ? { afterId } : {});
  if (!answer) return null;
  // an entry's error is the gateway's own text (an upstream failure...), shown in the page's language
  return Array.isArray(answer.entries) ? answer.entries.map(withShownError) : [];
}

export function startAtLoginStatus(): Promise<StartAtLogin | null> {
  return call('start_at_login_status');
}

export function setStartAtLogin(enabled: boolean): Promise<StartAtLogin | null> {
  return call('set_start_at_login', { enabled });
}

export function setQuitWarning(warning: QuitWarning): Promise<unknown> {
  return call('set_quit_warning', { ...warning });
}
