// One function per endpoint of the relay service.
import { request, saveToken } from './client';
import type {
  AnalyticsAnswer,
  AnalyticsRange,
  AppVersionRecord,
  AuthAnswer,
  ExchangeRatesAnswer,
  LedgerFilters,
  NotificationsAnswer,
  Platform,
  PortalConfig,
  QuotaType,
  RedeemAnswer,
  RenewAnswer,
  RequestLogsAnswer,
  ResetQuotaAnswer,
  TransactionsAnswer,
  WirePublicPlan,
  WireSubscription,
  WireUser,
} from './types';

export const HEARTBEAT_CLIENT_VERSION = 'DesktopClient-v1.0';

function post(body?: unknown) {
  return { method: 'POST', body: body === undefined ? undefined : JSON.stringify(body) };
}

function withQuery(path: string, params: Array<[string, string | number | undefined | null]>): string {
  const query = new URLSearchParams();
  for (const [name, value] of params) {
    if (value !== undefined && value !== null && value !== '') query.append(name, String(value));
  }
  const text = query.toString();
  return text ? `${path}?${text}` : path;
}

async function authenticate(path: string, email: string, password: string): Promise<AuthAnswer> {
  const data = (await request<AuthAnswer>(path, post({ email: email.trim(), password }))) ?? {};
  if (data.token) saveToken(data.token);
  return data;
}

/** 1. Registration; a returned token is saved before the caller sees the answer. */
export function register(email: string, password: string): Promise<AuthAnswer> {
  return authenticate('/api/v1/auth/register', email, password);
}

/** 2. Sign-in; a returned token is saved before the caller sees the answer. */
export function login(email: string, password: string): Promise<AuthAnswer> {
  return authenticate('/api/v1/auth/login', email, password);
}

/** 3. The signed-in account. */
export function fetchCurrentUser(): Promise<WireUser | null> {
  return request<WireUser>('/api/v1/user/me');
}

/** 4. The account's subscriptions. */
export function fetchSubscriptions(): Promise<WireSubscription[] | null> {
  return request<WireSubscription[]>('/api/v1/user/subscriptions');
}

/** 5. Public plans of the plan store. */
export function fetchPublicPlans(): Promise<WirePublicPlan[] | null> {
  return request<WirePublicPlan[]>('/api/v1/plans');
}

/** 6. Grants a plan to the account. */
export function grantSubscription(planId: string): Promise<unknown> {
  return request('/api/v1/user/subscriptions', post({ plan_id: planId }));
}

/** 7. A new API key for a subscription. */
export function resetSubscriptionKey(subscriptionId: string): Promise<{ new_api_key?: string } | null> {
  return request('/api/v1/user/subscriptions/reset-key', post({ subscription_id: subscriptionId }));
}

/** 8. Redeems a code (wallet credit or plan). */
export function redeemCode(code: string): Promise<RedeemAnswer | null> {
  return request<RedeemAnswer>('/api/v1/user/redeem', post({ code: code.trim() }));
}

/** 9. Refills a quota for a price computed by the page. */
export function resetSubscriptionQuota(
  subscriptionId: string,
  quotaType: QuotaType,
  customCost: number,
): Promise<ResetQuotaAnswer | null> {
  return request<ResetQuotaAnswer>(
    '/api/v1/user/subscriptions/reset-quota',
    post({ subscription_id: subscriptionId, quota_type: quotaType, custom_cost: customCost }),
  );
}

/** 10. Renews a subscription with a code. */
export function renewSubscription(subscriptionId: string, code: string): Promise<RenewAnswer | null> {
  return request<RenewAnswer>(
    '/api/v1/user/subscriptions/renew',
    post({ subscription_id: subscriptionId, code: code.trim() }),
  );
}

/** 11. Ledger orders; each filter is sent only when set ("ALL" order type counts as unset). */
export function fetchTransactions(filters: LedgerFilters = {}): Promise<TransactionsAnswer | null> {
  const path = withQuery('/api/v1/user/transactions', [
    ['orderType', filters.orderType && filters.orderType !== 'ALL' ? filters.orderType : undefined],
    ['keyword', filters.keyword],
    ['startDate', filters.startDate],
    ['endDate', filters.endDate],
    ['page', filters.page],
    ['pageSize', filters.pageSize],
  ]);
  return request<TransactionsAnswer>(path);
}

/** Local time zone offset from UTC in minutes, positive east of Greenwich. */
export function localTzOffsetMinutes(now: Date = new Date()): number {
  return -now.getTimezoneOffset() || 0;
}

/** 12. Usage statistics for a range. */
export function fetchAnalytics(range: AnalyticsRange, tzOffset: number = localTzOffsetMinutes()): Promise<AnalyticsAnswer | null> {
  return request<AnalyticsAnswer>(withQuery('/api/v1/user/analytics', [['range', range], ['tz_offset', tzOffset]]));
}

/** 13. Request log page. */
export function fetchRequestLogs(page = 1, pageSize = 50, planTier = 'all'): Promise<RequestLogsAnswer | null> {
  return request<RequestLogsAnswer>(
    withQuery('/api/v1/user/requests', [['page', page], ['pageSize', pageSize], ['planTier', planTier]]),
  );
}

/** 14. Notices. */
export function fetchNotifications(): Promise<NotificationsAnswer | null> {
  return request<NotificationsAnswer>('/api/v1/client/notifications', { skipAuthHandling: true });
}

/** 15. Read marks: one notice by id, or all of them. */
export function markNotificationsRead(target: { id: string } | { all: true }): Promise<unknown> {
  return request('/api/v1/client/notifications', { ...post(target), skipAuthHandling: true });
}

/** 16. Heartbeat. */
export function sendHeartbeat(): Promise<unknown> {
  return request('/api/v1/client/heartbeat', {
    method: 'POST',
    headers: { 'X-Client-Version': HEARTBEAT_CLIENT_VERSION },
  });
}

/** 17. Exchange rates per US dollar. */
export function fetchExchangeRates(): Promise<ExchangeRatesAnswer | null> {
  return request<ExchangeRatesAnswer>('/api/v1/exchange-rates');
}

/** 18. Portal configuration (brand, gateway, contacts); the time query defeats caches. */
export function fetchPortalConfig(now: number = Date.now()): Promise<PortalConfig | null> {
  return request<PortalConfig>(withQuery('/api/v1/portal/config', [['_t', now]]));
}

/** 19. Update check. */
export function fetchAppVersion(currentVersion: string, platform: Platform): Promise<AppVersionRecord | null> {
  return request<AppVersionRecord>(
    withQuery('/api/client/app-version', [['current_version', currentVersion], ['platform', platform]]),
  );
}
