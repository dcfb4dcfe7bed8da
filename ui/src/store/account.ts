// The account: sign-in, registration, restore from the stored token, sign-out, the plans and
// balance reload, the ledger, the portal brand and the public plan offers.
import { clearToken, getToken, isAuthenticated, resolveGatewayUrl, sanitizeGatewayUrl, saveGatewayUrl } from '../api/client';
import * as cloud from '../api/endpoints';
import { fetchLedger, num, toPlan, toStorePlan, ZERO_METRICS } from '../api/mapping';
import { readItem, StorageKeys, writeItem } from '../api/storage';
import type { AuthAnswer, LedgerFilters } from '../api/types';
import { setBrandName } from '../i18n';
import { brand } from '../i18n/brand';
import { clearSyncFingerprints, syncClientConfigs } from './sync';
import { countdownEnds } from './clock';
import { guestUser, usernameOf } from './defaults';
import { setGatewayPlanKey } from './gateway';
import { afterPlanReload } from './quota';
import { forgetPushedPlans, pushGatewayPlans, storeSyncRequest } from './proxy';
import type { AppState, BrandSettings, StoreApi } from './types';

export const LOG = {
  publicPlans: '拉取中控公开套餐失败，平滑保持预设:',
  restore: '会话恢复失败或已失效',
  brand: '获取品牌设置失败，保持当前预设',
  subscriptions: '拉取用户订阅失败',
  ledger: '拉取资金流水失败',
  sync: '后台静默自愈同步异常:',
} as const;

function defaultGateway(): string {
  return sanitizeGatewayUrl(brand.client.defaultGatewayUrl) ?? brand.client.defaultGatewayUrl;
}

/** The cached portal record when it parses and names a brand, with its gateway sanitised. */
export function readBrandCache(): BrandSettings | null {
  const raw = readItem(StorageKeys.brandCache);
  if (!raw) return null;
  try {
    const parsed = JSON.parse(raw) as BrandSettings | null;
    if (!parsed || typeof parsed !== 'object' || !parsed.brand_name) return null;
    const own = sanitizeGatewayUrl(parsed.api_base_url);
    // the cache holds the fallback address too: its own flag says whether the portal named one
    const fromPortal = typeof parsed.gatewayFromPortal === 'boolean' ? parsed.gatewayFromPortal : Boolean(own);
    return { ...parsed, api_base_url: own ?? defaultGateway(), gatewayFromPortal: fromPortal && Boolean(own) };
  } catch {
    return null;
  }
}

/** Brand settings at creation: the cached portal brand when there is one (also named in texts). */
export function brandAtStart(): BrandSettings | null {
  const cached = readBrandCache();
  setBrandName(cached?.brand_name ?? brand.brandName);
  return cached;
}

export async function fetchBrandSettings(api: StoreApi): Promise<void> {
  try {
    const record = await cloud.fetchPortalConfig();
    if (!record || !record.brand_name) throw new Error('portal configuration without brand_name');
    const own = sanitizeGatewayUrl(record.api_base_url);
    const settings: BrandSettings = { ...record, api_base_url: own ?? defaultGateway(), gatewayFromPortal: Boolean(own) };
    setBrandName(settings.brand_name);
    saveGatewayUrl(settings.api_base_url);
    writeItem(StorageKeys.brandCache, JSON.stringify(settings));
    api.setState({ brandSettings: settings, serverGatewayUrl: settings.api_base_url ?? resolveGatewayUrl() });
  } catch (error) {
    console.warn(LOG.brand, error);
  }
}

export async function loadPublicPlans(api: StoreApi): Promise<void> {
  try {
    const list = await cloud.fetchPublicPlans();
    // The service's answer is the whole list: an empty one (or none) means it sells nothing now, and
    // the built-in offers, which it never confirmed, are not shown in its place.
    api.setState({ storePlans: Array.isArray(list) ? list.map(toStorePlan) : [], storePlansLoaded: true, storePlansError: null });
  } catch (error) {
    console.warn(LOG.publicPlans, error);
    api.setState({ storePlansError: error instanceof Error && error.message ? error.message : String(error) });
  }
}

// Countdown seconds are computed again at each reload; to the minute they show, they are the same.
const countdownToMinute = (key: string, value: unknown) =>
  key === 'resetCountdownSeconds' && typeof value === 'number' ? Math.floor(value / 60) : value;

/** Plans equal in every field, countdown seconds to the minute (the records are plain data). */
export function samePlans(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && JSON.stringify(a, countdownToMinute) === JSON.stringify(b, countdownToMinute);
}

/**
 * Countdown end times that agree within a second and a half: each reload computes them again from the
 * seconds the service sent, which drift by the request's own duration.
 */
export function sameEnds(a: Record<string, number>, b: Record<string, number>): boolean {
  const keys = Object.keys(b);
  if (keys.length !== Object.keys(a).length) return false;
  return keys.every((k) => a[k] !== undefined && Math.abs(a[k] - b[k]) <= 1500);
}

function signedOutPatch(): Partial<AppState> {
  return { user: guestUser(), plans: [], transactions: [], countdownEnds: {}, ledgerMetrics: { ...ZERO_METRICS }, ledgerTotal: 0 };
}

/**
 * Reloads the plans and the wallet balance. A silent reload of a page that is not `shown` (the window
 * waits hidden in the tray) leaves out what only the screen needs: the balance and the gateway status
 * (nothing shows them then; the reload when the page is shown again brings them).
 */
export async function loadUserSubscriptions(api: StoreApi, email?: string, silent = false, shown = true): Promise<boolean> {
  if (!silent) api.setState({ isLoadingPlans: true });
  try {
    if (!isAuthenticated()) {
      api.setState({ plans: [], countdownEnds: {}, plansLoadError: null });
      afterPlanReload(api);
      return false;
    }
    let subs;
    try {
      subs = (await cloud.fetchSubscriptions()) ?? [];
    } catch (error) {
      console.error(LOG.subscriptions, error);
      const reason = error instanceof Error ? error.message : String(error);
      api.setState({ plansLoadError: reason || 'error' });
      return false;
    }
    if (api.getState().plansLoadError !== null) api.setState({ plansLoadError: null });
    const accountEmail = email || api.getState().user.email;
    const nonEmpty = Array.isArray(subs) && subs.length > 0;
    if (nonEmpty) {
      const stored = readItem(StorageKeys.defaultPlanId);
      const chosen = subs.find((s) => s.subscription_id === stored) ?? subs[0];
      const chosenId = chosen.subscription_id ?? '';
      writeItem(StorageKeys.defaultPlanId, chosenId);
      const now = Date.now();
      const fresh = subs.map((s) => toPlan(s, s.subscription_id === chosenId, accountEmail, now));
      // A reload that brings the same plans changes nothing in the state: no view renders again.
      const st = api.getState();
      const plans = samePlans(st.plans, fresh) ? st.plans : fresh;
      const ends = countdownEnds(plans, now);
      const patch: Partial<AppState> = {};
      if (plans !== st.plans) patch.plans = plans;
      if (st.defaultPlanId !== chosenId) patch.defaultPlanId = chosenId;
      if (!sameEnds(st.countdownEnds, ends)) patch.countdownEnds = ends;
      if (st.user.membershipLevel !== 'VIP') patch.user = { ...st.user, membershipLevel: 'VIP' };
      if (Object.keys(patch).length) api.setState(patch);
      if (chosen.api_key) setGatewayPlanKey(api, chosen.api_key, resolveGatewayUrl(), shown);
      void pushGatewayPlans(api);
      syncClientConfigs(storeSyncRequest(api)).catch((error: unknown) => console.error(LOG.sync, error));
    } else {
      const st = api.getState();
      if (st.plans.length || Object.keys(st.countdownEnds).length || st.user.membershipLevel !== 'FREE') {
        api.setState({ plans: [], countdownEnds: {}, user: { ...st.user, membershipLevel: 'FREE' } });
      }
    }
    afterPlanReload(api);
    if (!shown) return true;
    try {
      const me = await cloud.fetchCurrentUser();
      const st = api.getState();
      const level = nonEmpty ? 'VIP' : 'FREE';
      if (me && (st.user.balance !== num(me.balance) || st.user.membershipLevel !== level)) {
        api.setState({ user: { ...st.user, balance: num(me.balance), membershipLevel: level } });
      }
    } catch {
      // the balance keeps its last value
    }
    return true;
  } finally {
    if (!silent) api.setState({ isLoadingPlans: false });
  }
}

export async function fetchTransactions(api: StoreApi, filters?: LedgerFilters): Promise<void> {
  if (!isAuthenticated()) {
    api.setState({ transactions: [], ledgerMetrics: { ...ZERO_METRICS }, ledgerTotal: 0 });
    return;
  }
  api.setState({ isLoadingTransactions: true });
  try {
    const page = await fetchLedger(filters);
    api.setState({ transactions: page.rows, ledgerMetrics: page.metrics, ledgerTotal: page.total });
  } catch (error) {
    console.error(LOG.ledger, error);
  } finally {
    api.setState({ isLoadingTransactions: false });
  }
}

async function afterAuthentication(api: StoreApi, answer: AuthAnswer): Promise<boolean> {
  const wire = answer.user;
  const email = wire?.email ?? '';
  api.setState({
    user: {
      ...guestUser(),
      id: wire?.id ?? '',
      email,
      username: usernameOf(email),
      balance: num(wire?.balance),
      token: answer.token ?? getToken() ?? '',
      isLoggedIn: true,
    },
    activeModal: null,
  });
  await Promise.all([loadUserSubscriptions(api, email), fetchTransactions(api)]);
  return true;
}

export async function login(api: StoreApi, email: string, password: string): Promise<boolean> {
  return afterAuthentication(api, await cloud.login(email, password));
}

export async function register(api: StoreApi, email: string, password: string): Promise<boolean> {
  return afterAuthentication(api, await cloud.register(email, password));
}

export function logout(api: StoreApi): void {
  clearToken();
  clearSyncFingerprints();
  forgetPushedPlans(api);
  api.setState(signedOutPatch());
  afterPlanReload(api);
}

/** Start-up: restore the sign-in from the stored token. */
export async function restoreSession(api: StoreApi): Promise<void> {
  const token = getToken();
  if (!token) return;
  try {
    const me = await cloud.fetchCurrentUser();
    if (!me) throw new Error('no account in the answer');
    const email = me.email ?? '';
    api.setState({
      user: { ...guestUser(), id: me.id ?? '', email, username: usernameOf(email), balance: num(me.balance), token, isLoggedIn: true },
    });
    await Promise.all([loadUserSubscriptions(api, email), fetchTransactions(api)]);
  } catch (error) {
    console.warn(LOG.restore, error);
    clearToken();
    api.setState({ user: guestUser(), transactions: [], ledgerMetrics: { ...ZERO_METRICS }, ledgerTotal: 0 });
  }
}

/** The cloud refused the token: sign out locally and ask for a new sign-in. */
export function handleUnauthorized(api: StoreApi): void {
  clearToken();
  api.setState({ ...signedOutPatch(), activeModal: 'auth' });
  afterPlanReload(api);
}
