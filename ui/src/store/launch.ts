// Client launch flows: the plan launch flow, the card launch flow and the download-page flow.
// The store's actions launchClientFromPlan, launchClient and downloadClient call these.
import { resolveGatewayUrl } from '../api/client';
import type { Plan } from '../api/records';
import { NativeBridge, type ClientId, type InjectedModelItem } from '../bridge/native';
import { brand } from '../i18n/brand';
import { getBrandName, translate, type TranslateParams } from '../i18n';
import { bindToolPlan, boundPlanOf, routeFor } from './proxy';
import { probeGateway } from '../views/plans/gatewayProbe';
import { markClientManaged } from './managed';
import { isImageModel } from './sync';
import type { AppStore, ClientCard, StoreApi, ToastType } from './types';

export interface LaunchOutcome {
  success: boolean;
  message: string;
}

export interface LaunchOptions {
  /**
   * The plan the tool is bound to from now on (proxy mode: the gateway forwards its requests with
   * it); null: the tool follows the default plan. Default: the plan the launch picked.
   */
  bindPlanId?: string | null;
}

const t = (key: string, params?: TranslateParams) => translate(key, undefined, params);

/** An image plan: modality "image" or an id that contains "image". */
export function isImagePlan(plan: Plan): boolean {
  return plan.modality === 'image' || String(plan.id).includes('image');
}

/** The first plan whose modality is "text" or that is not an image plan. */
export function firstTextPlan(plans: readonly Plan[]): Plan | undefined {
  return plans.find((p) => p.modality === 'text' || !isImagePlan(p));
}

/**
 * The plan a launch uses: the named plan unless it is missing or an image plan, then the first text
 * plan, then the named plan (even an image plan), then the first plan.
 */
export function pickLaunchPlan(plans: readonly Plan[], planId: string | null | undefined): Plan | undefined {
  const named = planId ? plans.find((p) => p.id === planId) : undefined;
  if (named && !isImagePlan(named)) return named;
  return firstTextPlan(plans) ?? named ?? plans[0];
}

export function modelsOf(plan: Plan | undefined): InjectedModelItem[] {
  return (plan?.supportedModels ?? []).map((m) => ({ id: m.id, name: m.name }));
}

/** The gateway URL as a base for OpenAI-style paths: no trailing "/", ending in "/v1". */
function v1Base(url: string): string {
  const clean = String(url ?? '').trim().replace(/\/+$/, '');
  return clean.endsWith('/v1') ? clean : `${clean}/v1`;
}

/**
 * The models a launch writes into the client: the plan's own list; for a plan the service sent
 * without one, the text models the gateway itself lists for the plan's key (GET {gateway}/v1/models).
 * Null when neither names a model: the launch then stops instead of writing models nobody offered.
 */
export async function launchModels(plan: Plan | undefined, gatewayUrl: string, apiKey: string): Promise<InjectedModelItem[] | null> {
  const own = modelsOf(plan);
  if (own.length > 0) return own;
  const probe = await probeGateway(v1Base(gatewayUrl), apiKey);
  const listed = probe.ok ? probe.models.filter((id) => !isImageModel(id)) : [];
  return listed.length > 0 ? listed.map((id) => ({ id })) : null;
}

function toast(api: StoreApi, title: string, message: string, type: ToastType, clientId?: ClientId): void {
  api.getState().showToast(title, message, type, clientId);
}

function findCard(store: AppStore, clientId: ClientId): ClientCard | undefined {
  return store.clients.find((c) => c.id === clientId);
}

function clockText(now: Date = new Date()): string {
  return `${String(now.getHours()).padStart(2, '0')}:${String(now.getMinutes()).padStart(2, '0')}`;
}

/** Marks a card as launched with a plan: bound to it, running, with the time of the launch. */
function markLaunched(api: StoreApi, clientId: ClientId, planId: string): void {
  const time = clockText();
  api.setState((state) => ({
    clients: state.clients.map((c) => (c.id === clientId ? { ...c, boundPlanId: planId, isRunning: true, lastLaunchTime: time } : c)),
  }));
}

/** Opens the client's download page and says so. */
export async function openClientDownload(api: StoreApi, clientId: ClientId): Promise<void> {
  const card = findCard(api.getState(), clientId);
  if (!card) return;
  await NativeBridge.openExternalUrl(card.downloadUrl);
  toast(api, t('cockpit.launchFlow.downloadTitle'), t('cockpit.launchFlow.downloadMessage', { name: card.name }), 'info', clientId);
}

/**
 * Stops the client, injects the plan's gateway settings, repairs Codex's state and starts the
 * client again. Each failing step that stops the flow reports its own toast.
 */
export async function launchWithPlan(
  api: StoreApi,
  clientId: ClientId,
  planId: string,
  gatewayUrl: string,
  fallbackKey: string,
  options: LaunchOptions = {},
): Promise<LaunchOutcome> {
  const store = api.getState();
  const card = findCard(store, clientId);
  if (!card) return { success: false, message: t('cockpit.launchFlow.clientNotFound') };
  if (card.detection === 'detecting') {
    const message = t('cockpit.launchFlow.stillDetecting', { name: card.name });
    toast(api, t('cockpit.launchFlow.launchFailedTitle'), message, 'info', clientId);
    return { success: false, message };
  }

  if (!card.installed && clientId !== 'codex') {
    await openClientDownload(api, clientId);
    return { success: false, message: t('cockpit.launchFlow.notInstalled', { name: card.name }) };
  }

  const plan = pickLaunchPlan(store.plans, planId);
  const apiKey = plan?.apiKey || fallbackKey;
  const models = await launchModels(plan, gatewayUrl, apiKey);
  if (!models) {
    const message = t('cockpit.launchFlow.noModels', { plan: plan?.planName ?? '' });
    toast(api, t('cockpit.launchFlow.injectFailedTitle'), message, 'error', clientId);
    return { success: false, message };
  }
  const bindPlanId = options.bindPlanId !== undefined ? options.bindPlanId : (plan?.id ?? null);

  let route;
  try {
    route = await routeFor(api, { clientId, planId: bindPlanId, direct: { gatewayUrl, apiKey } });
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    toast(api, t('cockpit.launchFlow.injectFailedTitle'), message, 'error', clientId);
    return { success: false, message };
  }

  if (card.isRunning) {
    toast(api, t('cockpit.launchFlow.reloadTitle'), t('cockpit.launchFlow.reloadMessage', { name: card.name }), 'info', clientId);
  }
  await NativeBridge.killClient(clientId);

  const injected = await NativeBridge.injectClientConfig(clientId, route.gatewayUrl, route.apiKey, models, brand.brandId, brand.brandName);
  if (!injected.success) {
    toast(api, t('cockpit.launchFlow.injectFailedTitle'), injected.message, 'error', clientId);
    return { success: false, message: injected.message };
  }
  bindToolPlan(clientId, bindPlanId);
  // configured from the page: from now on diagnostics check it and the repair may rewrite it
  markClientManaged(clientId);

  if (clientId === 'codex') {
    try {
      const repaired = await NativeBridge.repairCodexVisibility(brand.brandId);
      if (!repaired.success) console.warn('Codex 状态数据库自动自愈跳过:', repaired.message);
    } catch (error) {
      console.warn('Codex 状态数据库自动自愈跳过:', error);
    }
  }

  const launched = await NativeBridge.launchClient(clientId, card.installPath || null);
  if (!launched.success) {
    toast(api, t('cockpit.launchFlow.launchFailedTitle'), launched.message + t('cockpit.launchFlow.launchFailedSuffix'), 'error', clientId);
    return { success: false, message: launched.message };
  }

  markLaunched(api, clientId, plan?.id ?? planId);
  toast(
    api,
    t('cockpit.launchFlow.successTitle'),
    t('cockpit.launchFlow.successMessage', { name: card.name, brand: getBrandName() || 'AI' }),
    'success',
    clientId,
  );
  return { success: true, message: t('cockpit.launchFlow.successShort') };
}

/** The card launch flow: the card's bound plan (a text plan), else the first text plan, else the first plan. */
export async function launchFromCard(api: StoreApi, clientId: ClientId, gatewayUrl: string, fallbackKey: string): Promise<LaunchOutcome> {
  const store = api.getState();
  const card = findCard(store, clientId);
  // A tool bound to a plan by an earlier launch keeps it; any other follows the default plan.
  const bound = boundPlanOf(clientId, store.plans);
  const plan = pickLaunchPlan(store.plans, store.proxyMode ? (bound ?? store.defaultPlanId) : card?.boundPlanId);
  return launchWithPlan(api, clientId, plan?.id ?? 'default', gatewayUrl, plan?.apiKey || fallbackKey, { bindPlanId: bound });
}

function storeGatewayUrl(store: AppStore): string {
  return store.serverGatewayUrl || resolveGatewayUrl();
}

export async function launchClientFromPlan(api: StoreApi, clientId: ClientId, planId: string, gatewayUrl?: string): Promise<void> {
  const store = api.getState();
  const key =
    store.plans.find((p) => p.id === planId)?.apiKey ||
    store.selectedPlanForLaunch?.apiKey ||
    store.plans[0]?.apiKey ||
    store.gateway.virtualApiKey;
  try {
    await launchWithPlan(api, clientId, planId, gatewayUrl || storeGatewayUrl(store), key);
  } finally {
    api.setState({ isLaunchModalOpen: false });
  }
}

export async function launchClient(api: StoreApi, clientId: ClientId): Promise<void> {
  const store = api.getState();
  const key = firstTextPlan(store.plans)?.apiKey || store.plans[0]?.apiKey || store.gateway.virtualApiKey;
  await launchFromCard(api, clientId, storeGatewayUrl(store), key);
}

export async function downloadClient(api: StoreApi, clientId: ClientId): Promise<void> {
  await openClientDownload(api, clientId);
}
