// The diagnostics run: five real checks and the repair.
//   diag-port     the gateway answers for the default plan's key (GET {gateway}/models, latency)
//   diag-local    the local gateway of the native half: listener bound, its port, upstream key set
//   diag-config   every installed client this program manages points at the current gateway and key
//                 (other installed clients are listed as not managed, never as a failure)
//   diag-network  the cloud API answers (latency)
//   diag-quota    the default plan has quota left
// The store's actions runDiagnostics and fixDiagnostics call these.
import { resolveGatewayUrl } from '../api/client';
import { fetchPublicPlans } from '../api/endpoints';
import type { Plan } from '../api/records';
import { getLocalGatewayStatus } from '../bridge/gateway';
import { NativeBridge, type ClientConfigCheck, type ClientId } from '../bridge/native';
import { brand } from '../i18n/brand';
import { translate, type TranslateParams } from '../i18n';
import { fromNativeStatus } from './gateway';
import { isManagedClient } from './managed';
import { pickSyncPlan, textModelsOf } from './sync';
import type { AppStore, ClientCard, DiagnosticItem, DiagnosticStatus, StoreApi } from './types';

const t = (key: string, params?: TranslateParams) => translate(key, undefined, params);

export const DIAGNOSTIC_IDS = ['diag-port', 'diag-local', 'diag-config', 'diag-network', 'diag-quota'] as const;
export const GATEWAY_TIMEOUT_MS = 8000;

export interface CheckOutcome {
  status: Extract<DiagnosticStatus, 'success' | 'failed'>;
  detail: string;
}

/** The gateway URL as a base for OpenAI-style paths: no trailing "/", ending in "/v1". */
export function normalizeGatewayBase(url: string): string {
  const clean = String(url ?? '').trim().replace(/\/+$/, '');
  return clean.endsWith('/v1') ? clean : `${clean}/v1`;
}

/** The plan whose key the clients should carry: the sync's choice for the default plan. */
export function expectedPlan(store: Pick<AppStore, 'plans' | 'defaultPlanId'>): Plan | null {
  return pickSyncPlan(store.plans, store.defaultPlanId);
}

/** The default plan for quota: the stored default, else the active plan, else the first. */
export function defaultPlan(store: Pick<AppStore, 'plans' | 'defaultPlanId'>): Plan | undefined {
  return store.plans.find((p) => p.id === store.defaultPlanId) ?? store.plans.find((p) => p.active) ?? store.plans[0];
}

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());
const ms = (start: number) => Math.max(0, Math.round(now() - start));

export async function checkCloud(): Promise<CheckOutcome> {
  const start = now();
  try {
    await fetchPublicPlans();
    return { status: 'success', detail: t('cockpit.diagnostics.cloudOk', { ms: ms(start) }) };
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    return { status: 'failed', detail: t('cockpit.diagnostics.cloudFailed', { reason }) };
  }
}

export async function checkGateway(store: AppStore): Promise<CheckOutcome> {
  const plan = expectedPlan(store) ?? defaultPlan(store);
  const key = plan?.apiKey || store.gateway.virtualApiKey;
  if (!store.user.isLoggedIn || !key) return { status: 'failed', detail: t('cockpit.diagnostics.noKey') };
  const url = `${normalizeGatewayBase(store.serverGatewayUrl || resolveGatewayUrl())}/models`;
  const controller = typeof AbortController !== 'undefined' ? new AbortController() : null;
  const timer = setTimeout(() => controller?.abort(), GATEWAY_TIMEOUT_MS);
  const start = now();
  try {
    const res = await fetch(url, { headers: { Authorization: `Bearer ${key}` }, signal: controller?.signal });
    const elapsed = ms(start);
    if (res.status === 401 || res.status === 403) {
      return { status: 'failed', detail: t('cockpit.diagnostics.gatewayKeyRejected', { status: res.status }) };
    }
    if (!res.ok) return { status: 'failed', detail: t('cockpit.diagnostics.gatewayStatus', { status: res.status }) };
    return { status: 'success', detail: t('cockpit.diagnostics.gatewayOk', { ms: elapsed }) };
  } catch (error) {
    const aborted = (error as { name?: string })?.name === 'AbortError';
    const reason = aborted ? t('cockpit.diagnostics.timeout') : error instanceof Error ? error.message : String(error);
    return { status: 'failed', detail: t('cockpit.diagnostics.gatewayUnreachable', { reason }) };
  } finally {
    clearTimeout(timer);
  }
}

export function checkQuota(store: AppStore): CheckOutcome {
  if (!store.user.isLoggedIn) return { status: 'failed', detail: t('cockpit.diagnostics.notSignedIn') };
  const plan = defaultPlan(store);
  if (!plan) return { status: 'failed', detail: t('cockpit.diagnostics.noPlan') };
  if (plan.isExpired || plan.status === 'EXPIRED') return { status: 'failed', detail: t('cockpit.diagnostics.planExpired', { plan: plan.planName }) };
  if (plan.creditsQuota != null && plan.creditsQuota > 0) {
    if (plan.creditsRemaining <= 0) return { status: 'failed', detail: t('cockpit.diagnostics.creditsEmpty', { plan: plan.planName }) };
    return { status: 'success', detail: t('cockpit.diagnostics.creditsLeft', { plan: plan.planName, left: plan.creditsRemaining }) };
  }
  const bars = [
    { label: t('cockpit.diagnostics.window5h'), bar: plan.sliding5hQuota },
    { label: t('cockpit.diagnostics.windowWeek'), bar: plan.weeklyQuota },
    { label: t('cockpit.diagnostics.windowMonth'), bar: plan.monthlyQuota },
  ].filter((b) => b.bar && (b.bar.maxTokens > 0 || b.bar.quotaUsd > 0));
  const empty = bars.find((b) => b.bar!.percent <= 0);
  if (empty) return { status: 'failed', detail: t('cockpit.diagnostics.quotaEmpty', { plan: plan.planName, window: empty.label }) };
  const left = bars.length ? Math.min(...bars.map((b) => Math.round(b.bar!.percent))) : Math.round(plan.rollingQuotaPercent);
  if (!bars.length && left <= 0) return { status: 'failed', detail: t('cockpit.diagnostics.quotaEmpty', { plan: plan.planName, window: t('cockpit.diagnostics.window5h') }) };
  return { status: 'success', detail: t('cockpit.diagnostics.quotaLeft', { plan: plan.planName, percent: left }) };
}

/**
 * The local gateway as the native half measures it: the listener bound, on which port, with the
 * default plan's key handed on for forwarding. The measured status also refreshes the gateway record.
 */
export async function checkLocalGateway(api: StoreApi): Promise<CheckOutcome> {
  if (!NativeBridge.isNative()) return { status: 'failed', detail: t('cockpit.diagnostics.needsDesktop') };
  let status;
  try {
    status = await getLocalGatewayStatus();
  } catch (error) {
    const reason = error instanceof Error ? error.message : String(error);
    return { status: 'failed', detail: t('cockpit.diagnostics.localUnreadable', { reason }) };
  }
  if (!status) return { status: 'failed', detail: t('cockpit.diagnostics.needsDesktop') };
  api.setState((st) => ({ gateway: fromNativeStatus(st.gateway, status) }));
  if (!status.running) {
    const reason = status.error || (status.enabled === false ? t('cockpit.diagnostics.localSwitchedOff') : t('cockpit.diagnostics.localNotBound'));
    return { status: 'failed', detail: t('cockpit.diagnostics.localDown', { port: status.port, reason }) };
  }
  if (!status.upstream_key_set) return { status: 'failed', detail: t('cockpit.diagnostics.localNoKey', { port: status.port }) };
  return { status: 'success', detail: t('cockpit.diagnostics.localOk', { host: status.listen_host || '127.0.0.1', port: status.port }) };
}

export interface ClientConfigReport {
  outcome: CheckOutcome;
  /** Installed managed clients whose configuration is missing or points elsewhere. */
  stale: ClientCard[];
}

/** The line naming the installed clients this program does not manage (checked and repaired never). */
function unmanagedNote(cards: ClientCard[]): string {
  return cards.length ? t('cockpit.diagnostics.clientsNotManaged', { names: cards.map((c) => c.name).join('、') }) : '';
}

const joinLines = (...parts: string[]) => parts.filter(Boolean).join('；');

function staleReason(card: ClientCard, check: ClientConfigCheck): string {
  if (!check.found) return t('cockpit.diagnostics.clientNotConfigured', { name: card.name });
  if (!check.gatewayMatches) return t('cockpit.diagnostics.clientOtherGateway', { name: card.name, gateway: check.gatewayUrl || '-' });
  return t('cockpit.diagnostics.clientOtherKey', { name: card.name });
}

export async function checkClientConfigs(store: AppStore): Promise<ClientConfigReport> {
  if (!NativeBridge.isNative()) return { outcome: { status: 'failed', detail: t('cockpit.diagnostics.needsDesktop') }, stale: [] };
  const plan = expectedPlan(store);
  if (!plan) return { outcome: { status: 'failed', detail: t('cockpit.diagnostics.noKey') }, stale: [] };
  const everyInstalled = store.clients.filter((c) => c.installed);
  if (everyInstalled.length === 0) return { outcome: { status: 'success', detail: t('cockpit.diagnostics.noClients') }, stale: [] };
  const installed = everyInstalled.filter((c) => isManagedClient(c.id));
  const note = unmanagedNote(everyInstalled.filter((c) => !isManagedClient(c.id)));
  if (installed.length === 0) return { outcome: { status: 'success', detail: joinLines(t('cockpit.diagnostics.noManagedClients'), note) }, stale: [] };
  const gateway = resolveGatewayUrl();
  const stale: ClientCard[] = [];
  const reasons: string[] = [];
  for (const card of installed) {
    const check = await NativeBridge.checkClientConfiguration(card.id, gateway, plan.apiKey, brand.brandId);
    if (!check) {
      reasons.push(t('cockpit.diagnostics.clientUnreadable', { name: card.name }));
      continue;
    }
    if (check.found && check.gatewayMatches && check.keyMatches) continue;
    stale.push(card);
    reasons.push(staleReason(card, check));
  }
  if (reasons.length === 0) return { outcome: { status: 'success', detail: joinLines(t('cockpit.diagnostics.clientsOk', { count: installed.length }), note) }, stale };
  return { outcome: { status: 'failed', detail: joinLines(reasons.join('；'), note) }, stale };
}

function setItem(api: StoreApi, id: string, patch: Partial<DiagnosticItem>): void {
  api.setState((state) => ({ diagnostics: state.diagnostics.map((d) => (d.id === id ? { ...d, ...patch } : d)) }));
}

let running: Promise<ClientCard[]> | null = null;

/** Runs the checks in order; gives the clients whose configuration is stale. */
async function runChecks(api: StoreApi): Promise<ClientCard[]> {
  api.setState((state) => ({ diagnostics: state.diagnostics.map((d) => ({ ...d, status: 'running' as const, detail: '' })) }));
  let stale: ClientCard[] = [];
  for (const id of api.getState().diagnostics.map((d) => d.id)) {
    const store = api.getState();
    let outcome: CheckOutcome;
    try {
      if (id === 'diag-port') outcome = await checkGateway(store);
      else if (id === 'diag-local') outcome = await checkLocalGateway(api);
      else if (id === 'diag-config') {
        const report = await checkClientConfigs(store);
        stale = report.stale;
        outcome = report.outcome;
      } else if (id === 'diag-network') outcome = await checkCloud();
      else if (id === 'diag-quota') outcome = checkQuota(store);
      else continue;
    } catch (error) {
      outcome = { status: 'failed', detail: error instanceof Error ? error.message : String(error) };
    }
    setItem(api, id, { status: outcome.status, detail: outcome.detail });
  }
  return stale;
}

export async function runDiagnostics(api: StoreApi): Promise<void> {
  if (running) {
    await running;
    return;
  }
  running = runChecks(api);
  try {
    await running;
  } finally {
    running = null;
  }
}

function showAlert(text: string): void {
  try {
    (globalThis as { alert?: (t: string) => void }).alert?.(text);
  } catch {
    console.log(text);
  }
}

/**
 * Re-injects the installed clients whose configuration is stale, runs the checks again and tells
 * in an alert what it did. Gives the alert text.
 */
export async function repairAndReport(api: StoreApi): Promise<string> {
  const stale = await runChecks(api);
  const plan = expectedPlan(api.getState());
  const lines: string[] = [];
  const fixed: string[] = [];
  if (plan && stale.length > 0) {
    const gateway = resolveGatewayUrl();
    // only managed clients are ever stale; the filter keeps that true whatever a check reports
    for (const card of stale.filter((c) => isManagedClient(c.id))) {
      const r = await NativeBridge.injectClientConfig(card.id as ClientId, gateway, plan.apiKey, textModelsOf(plan), brand.brandId, brand.brandName);
      if (r.success) fixed.push(card.name);
      else lines.push(t('cockpit.diagnostics.fixClientFailed', { name: card.name, reason: r.message }));
    }
  }
  await runChecks(api);
  const items = api.getState().diagnostics;
  const failed = items.filter((d) => d.status === 'failed');
  const head = fixed.length
    ? t('cockpit.diagnostics.fixReinjected', { count: fixed.length, names: fixed.join('、') })
    : stale.length === 0
      ? t('cockpit.diagnostics.fixNothing')
      : '';
  const tail = failed.length
    ? t('cockpit.diagnostics.fixStillFailing', { count: failed.length, items: failed.map((d) => t(`cockpit.diagnostics.${itemKey(d.id)}Title`)).join('、') })
    : t('cockpit.diagnostics.fixAllOk');
  const text = [head, ...lines, tail].filter(Boolean).join('\n');
  showAlert(text);
  return text;
}

export async function fixDiagnostics(api: StoreApi): Promise<void> {
  if (running) await running;
  const work = repairAndReport(api).then(() => [] as ClientCard[]);
  running = work;
  try {
    await work;
  } finally {
    running = null;
  }
}

/** The dictionary stem of an item: diag-port → itemPort. */
export function itemKey(id: string): string {
  const part = id.replace(/^diag-/, '');
  return `item${part.charAt(0).toUpperCase()}${part.slice(1)}`;
}
