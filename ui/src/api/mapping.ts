// Conversion of the service's wire records into the page's display-ready records.
import { fetchAnalytics, fetchRequestLogs, fetchTransactions, localTzOffsetMinutes } from './endpoints';
import { isAuthenticated } from './client';
import { t } from '../i18n';
import type {
  AnalyticsRange,
  LedgerFilters,
  LedgerMetrics,
  WireOrder,
  WirePublicPlan,
  WireRequestLog,
  WireSubscription,
} from './types';
import type {
  AnalyticsKpi,
  HourlyPoint,
  ModelEntry,
  PeriodType,
  Plan,
  QuotaBar,
  RequestLog,
  StorePlan,
  Transaction,
  TransactionType,
} from './records';

// ---------------------------------------------------------------- numbers

/** A wire number, or undefined when missing, null or not numeric. */
export function numOrUndefined(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

export function num(value: unknown, fallback = 0): number {
  return numOrUndefined(value) ?? fallback;
}

/** Rounds in decimal form (1.005 to 2 places is 1.01). */
export function roundTo(value: number, decimals: number): number {
  if (!Number.isFinite(value)) return value;
  const sign = value < 0 ? -1 : 1;
  const shifted = Number(`${Math.abs(value)}e${decimals}`);
  const result = Number.isFinite(shifted)
    ? Number(`${Math.round(shifted)}e-${decimals}`)
    : Math.round(Math.abs(value) * 10 ** decimals) / 10 ** decimals;
  return sign * (Number.isFinite(result) ? result : Math.round(Math.abs(value) * 10 ** decimals) / 10 ** decimals);
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const pad2 = (n: number) => String(n).padStart(2, '0');

function parseTime(text: unknown): number | undefined {
  if (typeof text !== 'string' || text.trim() === '') return undefined;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? undefined : ms;
}

function secondsUntil(text: unknown, now: number): number | undefined {
  const at = parseTime(text);
  return at === undefined ? undefined : Math.max(0, Math.floor((at - now) / 1000));
}

// ---------------------------------------------------------------- expiry

export interface ExpiryInfo {
  formatted: string;
  expired: boolean;
  rawFormatted: string;
  daysLeft: number;
}

export const NO_END_TEXT = '2099/12/31 23:59';

/** Formats a subscription end time; an end time that does not parse shows "-" and is not expired. */
export function formatExpiry(expiresAt: string | null | undefined, now: number = Date.now()): ExpiryInfo {
  if (expiresAt == null || String(expiresAt).trim() === '') {
    return { formatted: NO_END_TEXT, expired: false, rawFormatted: NO_END_TEXT, daysLeft: 9999 };
  }
  const end = parseTime(expiresAt);
  if (end === undefined) return { formatted: '-', expired: false, rawFormatted: '-', daysLeft: 0 };
  const d = new Date(end);
  const formatted = `${d.getFullYear()}/${pad2(d.getMonth() + 1)}/${pad2(d.getDate())} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  const expired = end <= now;
  const daysLeft = expired ? 0 : Math.ceil((end - now) / 86_400_000);
  return { formatted, expired, rawFormatted: formatted, daysLeft };
}

// ---------------------------------------------------------------- models

type CatalogueRow = Pick<ModelEntry, 'id' | 'name' | 'provider' | 'contextWindow'>;

export const MODEL_CATALOGUE: readonly CatalogueRow[] = [
  { id: 'gpt-6.1-sol', name: 'GPT-6.1 Sol', provider: 'OpenAI', contextWindow: '1M' },
  { id: 'gpt-6-astra', name: 'GPT-6 Astra', provider: 'OpenAI', contextWindow: '256k' },
  { id: 'gpt-6-sol', name: 'GPT-6 Sol', provider: 'OpenAI', contextWindow: '256k' },
  { id: 'gpt-6-luna', name: 'GPT-6 Luna', provider: 'OpenAI', contextWindow: '128k' },
  { id: 'gpt-5.6-sol', name: 'GPT-5.6 Sol', provider: 'OpenAI', contextWindow: '200k' },
  { id: 'gpt-5.6-terra', name: 'GPT-5.6 Terra', provider: 'OpenAI', contextWindow: '128k' },
  { id: 'gpt-5.6-luna', name: 'GPT-5.6 Luna', provider: 'OpenAI', contextWindow: '128k' },
  { id: 'claude-opus-5', name: 'Claude 5 Opus', provider: 'Anthropic', contextWindow: '256k' },
  { id: 'claude-sonnet-5', name: 'Claude 5 Sonnet', provider: 'Anthropic', contextWindow: '200k' },
  { id: 'claude-3-7-sonnet', name: 'Claude 3.7 Sonnet', provider: 'Anthropic', contextWindow: '200k' },
  { id: 'claude-3-5-sonnet', name: 'Claude 3.5 Sonnet', provider: 'Anthropic', contextWindow: '200k' },
  { id: 'gemini-3.8-flash', name: 'Gemini 3.8 Flash', provider: 'Google', contextWindow: '1M' },
  { id: 'deepseek-chat', name: 'DeepSeek-V3', provider: 'DeepSeek', contextWindow: '64k' },
  { id: 'deepseek-reasoner', name: 'DeepSeek-R1', provider: 'DeepSeek', contextWindow: '64k' },
];

function modelEntry(id: string): ModelEntry {
  const row = MODEL_CATALOGUE.find((m) => m.id === id);
  if (row) return { ...row, status: 'idle' };
  const provider = id.startsWith('claude') ? 'Anthropic' : id.startsWith('deepseek') ? 'DeepSeek' : 'OpenAI';
  return { id, name: id, provider, contextWindow: '128k', status: 'idle' };
}

/** The models the service names for a plan; none when it sent no list (nothing is filled in). */
export function toModelList(ids: readonly string[] | null | undefined): ModelEntry[] {
  const list = Array.isArray(ids) ? ids.filter((id): id is string => typeof id === 'string' && id !== '') : [];
  return list.map(modelEntry);
}

// ---------------------------------------------------------------- subscriptions

function periodOf(planId: string, planName: string): PeriodType {
  if (planId.includes('day') || planName.includes('日') || planName.includes('天')) return 'day';
  if (planId.includes('week') || planName.includes('周')) return 'week';
  return 'month';
}

const isImageName = (name: string) => name.includes('生图') || name.includes('图片');

export function toPlan(sub: WireSubscription, isDefault: boolean, accountEmail: string, now: number = Date.now()): Plan {
  const planId = sub.plan_id ?? '';
  const planName = sub.plan_name ?? '';
  const n = num(sub.window_quota_tokens) || 20_000_000;
  const r = num(sub.consumed_tokens);
  const y = num(sub.consumed_usd);
  const windowUsd = num(sub.window_quota_usd);

  // 1. remaining (l) and used (o) share of the 5-hour window
  let l: number;
  let o: number;
  const sentRemaining = sub.remaining_percent;
  const sentUsed = sub.quota_utilization_percent;
  if (typeof sentRemaining === 'number' && typeof sentUsed === 'number') {
    l = sentRemaining;
    o = sentUsed;
  } else if (windowUsd > 0) {
    o = roundTo((y / windowUsd) * 100, 1);
    const j = Math.max(0, 100 - o);
    l = y === 0 ? 100 : j <= 0 ? 0 : Math.min(99.9, roundTo(j, 1));
  } else {
    o = roundTo((r / n) * 100, 1);
    const h = Math.max(0, 100 - o);
    l = r === 0 ? 100 : h <= 0 ? 0 : Math.min(99.9, roundTo(h, 1));
  }

  // 2. end time, 3. period
  const expiry = formatExpiry(sub.expires_at, now);
  const period = periodOf(planId, planName);

  // 4. 5-hour countdown
  let u = secondsUntil(sub.window_resets_at, now);
  if (u === undefined) u = numOrUndefined(sub.reset_countdown_seconds);
  if (u === undefined) u = r > 0 && l < 100 ? 18_000 : 0;

  // 5. 5-hour money
  const w = windowUsd || (period === 'day' ? 4 : period === 'week' ? 6 : 8);
  const remainingUsd = numOrUndefined(sub.remaining_usd) ?? Math.max(0, roundTo(w - y, 4));

  const sliding5hQuota: QuotaBar = {
    usedTokens: r,
    maxTokens: n,
    percent: l,
    usedPercent: o,
    resetCountdownSeconds: u,
    windowResetsAt: sub.window_resets_at ?? null,
    nextRecoveryTokens: num(sub.next_recovery_tokens),
    fullResetsAt: sub.full_resets_at ?? null,
    quotaUsd: w,
    consumedUsd: y,
    remainingUsd,
  };

  const cycleQuota = num(sub.cycle_quota_usd);
  const cycleConsumedSent = numOrUndefined(sub.cycle_consumed_usd);

  // 6. weekly bar (week and month plans)
  let weeklyQuota: QuotaBar | undefined;
  if (period === 'week' || period === 'month') {
    const h = num(sub.weekly_quota_usd) || (period === 'week' ? cycleQuota || 50 : 60);
    const g = cycleQuota;
    const j = period === 'week' && g > 0 ? Math.min(h, g) : h;
    const weeklyUse = numOrUndefined(sub.weekly_consumed_usd) ?? cycleConsumedSent ?? y;
    const periodLeft = g > 0 ? Math.max(0, g - (cycleConsumedSent ?? 0)) : Infinity;
    const use = period === 'week' ? Math.max(weeklyUse, j - periodLeft) : weeklyUse;
    const k = Math.min(j, roundTo(use, 2));
    const maxTokens = Math.round(n * 3.5);
    let countdown = secondsUntil(sub.weekly_resets_at, now);
    if (countdown === undefined) countdown = numOrUndefined(sub.weekly_reset_countdown_seconds) ?? 0;
    const percent = clamp(Math.round((1 - k / j) * 100), 0, 100);
    weeklyQuota = {
      quotaUsd: j,
      consumedUsd: k,
      remainingUsd: Math.max(0, roundTo(j - k, 2)),
      percent,
      usedPercent: 100 - percent,
      maxTokens,
      usedTokens: k === 0 ? 0 : Math.round((k / j) * maxTokens),
      resetCountdownSeconds: countdown,
      weeklyResetsAt: sub.weekly_resets_at ?? null,
    };
  }

  // 7. monthly bar (month plans)
  let monthlyQuota: QuotaBar | undefined;
  if (period === 'month') {
    const pool = cycleQuota <= 30 ? 200 : cycleQuota;
    const use = cycleConsumedSent ?? y;
    const c = Math.min(pool, roundTo(use, 2));
    const maxTokens = Math.round(n * 12);
    const percent = clamp(Math.round((1 - c / pool) * 100), 0, 100);
    monthlyQuota = {
      quotaUsd: pool,
      consumedUsd: c,
      remainingUsd: Math.max(0, roundTo(pool - c, 2)),
      percent,
      usedPercent: 100 - percent,
      maxTokens,
      usedTokens: c === 0 ? 0 : Math.round((c / pool) * maxTokens),
    };
  }

  // 8. badge, 9. modality, 10. credits
  const tagLabel =
    sub.tag_label ||
    t(period === 'month' ? 'cockpit.ownTexts.tierMonth' : period === 'week' ? 'cockpit.ownTexts.tierWeek' : 'cockpit.ownTexts.tierDay');
  const modality = sub.modality || (isImageName(planName) || /image/i.test(planName) ? 'image' : 'text');
  const creditsQuotaSent = numOrUndefined(sub.credits_quota);
  const creditsUsed = num(sub.credits_used);

  return {
    id: sub.subscription_id ?? '',
    planName: planName || 'Dedicated Plan',
    tagLabel,
    tier: 'PRO_5H',
    periodType: period,
    active: isDefault,
    status: expiry.expired ? 'EXPIRED' : sub.status || 'ACTIVE',
    isExpired: expiry.expired,
    apiKey: sub.api_key ?? '',
    modality,
    creditsQuota: creditsQuotaSent ?? (isImageName(planName) ? 2000 : null),
    creditsUsed,
    creditsRemaining: numOrUndefined(sub.credits_remaining) ?? (creditsQuotaSent ?? 2000) - creditsUsed,
    perRequestCredits: num(sub.per_request_credits, 1),
    sliding5hQuota,
    weeklyQuota,
    monthlyQuota,
    rollingQuotaPercent: l,
    usedTokensInWindow: r,
    maxTokensInWindow: n,
    resetCountdownSeconds: u,
    windowResetsAt: sub.window_resets_at ?? null,
    totalTodayRequests: 0,
    totalTodayTokens: r,
    expireTimeFormatted: expiry.formatted,
    rawExpireTimeFormatted: expiry.rawFormatted,
    expireDaysLeft: expiry.daysLeft,
    expiresAt: parseTime(sub.expires_at) ?? null,
    offerId: planId,
    accountEmail,
    teamName: sub.target_pool_tag || 'Dedicated High-Availability Route',
    supportedModels: toModelList(sub.allowed_model_ids),
    // the service does not say how many nodes serve a plan: 0 means unknown and shows nothing
    nodeCount: 0,
  };
}

// ---------------------------------------------------------------- plan store offers

export function toStorePlan(p: WirePublicPlan): StorePlan {
  let cycle = typeof p.billing_cycle === 'string' && p.billing_cycle !== '' ? p.billing_cycle.toUpperCase() : '';
  if (!cycle) {
    const days = numOrUndefined(p.duration_days);
    cycle = days === undefined ? 'MONTHLY' : days <= 1 ? 'DAILY' : days <= 7 ? 'WEEKLY' : 'MONTHLY';
  }
  const period: PeriodType = cycle === 'DAILY' ? 'day' : cycle === 'WEEKLY' ? 'week' : 'month';
  const ids = Array.isArray(p.allowed_model_ids) ? p.allowed_model_ids : [];
  // Only the models the service names: without a list no line claims any.
  const modelsText = ids.join(' / ');
  const name = p.name ?? '';
  const features =
    Array.isArray(p.features) && p.features.length
      ? p.features
      : [
          '动态算力全天候平滑刷新，算力实时充沛',
          ...(modelsText ? [`覆盖 ${modelsText}`] : []),
          '官方 Codex / OpenCode 双桌面客户端一键免登直连',
          '高可用专线 Prompt Cache 亲和加速',
        ];
  const featuresEn =
    Array.isArray(p.features_en) && p.features_en.length
      ? p.features_en
      : [
          '24/7 continuous dynamic compute refresh, always ready',
          ...(modelsText ? [`Covers ${modelsText}`] : []),
          'Direct 1-click login via Codex / OpenCode desktop apps',
          'Dedicated route Prompt Cache acceleration',
        ];
  return {
    id: p.id ?? '',
    name,
    name_en: p.name_en ?? '',
    tier: p.plan_type === 'GEEK_4H' || p.tier === 'UNLIMITED' ? 'UNLIMITED' : 'PRO_5H',
    periodType: period,
    category: period,
    price: `$${num(p.price).toFixed(2)}`,
    period: `/ ${period}`,
    badge: p.tag_label || (period === 'month' ? '热门推荐' : period === 'week' ? '攻坚周卡' : '极速体验'),
    badge_en: p.tag_label_en || (period === 'month' ? 'Popular' : period === 'week' ? 'Weekly Sprint' : 'Daily Pass'),
    recommended: period === 'month',
    desc: p.description || `${name} - 极速直连专线，充沛滑动配额保障。`,
    desc_en: p.description_en || `${p.name_en || name} - High-availability dedicated route with dynamic rolling quota.`,
    features,
    features_en: featuresEn,
  };
}

// ---------------------------------------------------------------- ledger

function formatLedgerTime(createdAt: string | null | undefined): string {
  const at = parseTime(createdAt);
  if (at === undefined) return '-';
  const d = new Date(at);
  return (
    `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())} ` +
    `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`
  );
}

/**
 * One ledger row. The balance after the row is the service's per-row figure (`balance_after_usd`)
 * or null: the current balance is not the balance after every past order.
 */
export function toTransaction(order: WireOrder): Transaction {
  const paid = num(order.actual_paid_usd);
  const nominal = num(order.nominal_amount_usd);
  const paidOrNominal = paid > 0 ? paid : nominal;
  let type: TransactionType;
  let amount: number;
  switch (order.order_type) {
    case 'RECHARGE_BALANCE':
      type = 'WALLET_RECHARGE';
      amount = paidOrNominal;
      break;
    case 'REDEEM_BALANCE':
      type = 'REDEEM_CODE';
      amount = nominal;
      break;
    case 'BALANCE_SUBSCRIBE':
      type = 'PLAN_PURCHASE';
      amount = -Math.abs(nominal);
      break;
    case 'VOUCHER_SUBSCRIBE':
      type = 'REDEEM_CODE';
      amount = 0;
      break;
    default:
      // DIRECT_SUBSCRIBE and any other order type
      type = 'PLAN_PURCHASE';
      amount = -Math.abs(paidOrNominal);
  }
  let details = '';
  if (order.payment_method_label) details += `[${order.payment_method_label}]`;
  if (order.voucher_code) details += ` Code: ${order.voucher_code}`;
  if (order.channel_name && order.channel_name !== '官网直营' && order.channel_name !== 'Direct') {
    details += ` (${order.channel_name})`;
  }
  const title = order.title ?? '';
  const tx: Transaction = {
    id: order.id ?? '',
    timestamp: order.created_at ?? '',
    timeFormatted: formatLedgerTime(order.created_at),
    type,
    title,
    amount: amount === 0 ? 0 : amount,
    balanceAfter: numOrUndefined(order.balance_after_usd) ?? null,
    status: order.status === 'REFUNDED' ? 'FAILED' : 'SUCCESS',
    details: details || title,
  };
  if (order.plan_name) tx.planName = order.plan_name;
  return tx;
}

export const ZERO_METRICS: LedgerMetrics = Object.freeze({
  totalExpensesUsd: 0,
  totalDirectExpensesUsd: 0,
  totalRechargeUsd: 0,
  totalRedeemCount: 0,
  totalOrdersCount: 0,
});

export interface LedgerPage {
  rows: Transaction[];
  metrics: LedgerMetrics;
  total: number;
}

export async function fetchLedger(filters: LedgerFilters | undefined): Promise<LedgerPage> {
  const empty = (): LedgerPage => ({ rows: [], metrics: { ...ZERO_METRICS }, total: 0 });
  if (!isAuthenticated()) return empty();
  try {
    const data = await fetchTransactions(filters ?? {});
    const list = Array.isArray(data?.transactions) ? data.transactions : [];
    const rows = list.map((o) => toTransaction(o ?? {}));
    return {
      rows,
      metrics: data?.metrics && typeof data.metrics === 'object' ? data.metrics : { ...ZERO_METRICS },
      total: numOrUndefined(data?.total) ?? rows.length,
    };
  } catch (error) {
    console.error('获取个人资金流水失败，已平滑降级:', error);
    return empty();
  }
}

// ---------------------------------------------------------------- statistics

export function zeroKpi(): AnalyticsKpi {
  return {
    totalRequests: 0,
    requestsDetail: { success: 0, failed: 0, cancelled: 0, upstreamFailed: 0, streamUnfinished: 0 },
    totalTokens: 0,
    tokensDetail: { input: 0, output: 0 },
    cacheAndReasoning: 0,
    cacheDetail: { cache: 0, reasoning: 0 },
    estimatedValueUsd: 0,
    averageLatencyMs: 0,
    successRatePercent: 100,
    cacheHitRatePercent: 0,
  };
}

export function emptyTrend(): HourlyPoint[] {
  return Array.from({ length: 24 }, (_, h) => ({ hour: `${pad2(h)}:00`, requests: 0, tokens: 0, latencyMs: 0 }));
}

export interface AnalyticsSummary {
  kpi: AnalyticsKpi;
  hourlyTrend: HourlyPoint[];
  /** Why the statistics could not be read; absent when they were (zeros then mean no calls). */
  error?: string;
}

const reasonOf = (error: unknown) => (error instanceof Error ? error.message : String(error)) || 'error';

export async function getUserAnalytics(range: AnalyticsRange = 'today'): Promise<AnalyticsSummary> {
  const empty = (): AnalyticsSummary => ({ kpi: zeroKpi(), hourlyTrend: emptyTrend() });
  if (!isAuthenticated()) return empty();
  try {
    const data = await fetchAnalytics(range, localTzOffsetMinutes());
    const k = data?.kpi;
    if (!k || typeof k !== 'object') return empty();
    const rd = k.requestsDetail ?? {};
    const td = k.tokensDetail ?? {};
    const cd = k.cacheDetail ?? {};
    const kpi: AnalyticsKpi = {
      totalRequests: num(k.totalRequests),
      requestsDetail: {
        success: num(rd.success),
        failed: num(rd.failed),
        cancelled: num(rd.cancelled),
        upstreamFailed: num(rd.upstreamFailed),
        streamUnfinished: num(rd.streamUnfinished),
      },
      totalTokens: num(k.totalTokens),
      tokensDetail: { input: num(td.input), output: num(td.output) },
      cacheAndReasoning: num(k.cacheAndReasoning),
      cacheDetail: { cache: num(cd.cache), reasoning: num(cd.reasoning) },
      estimatedValueUsd: num(k.estimatedValueUsd),
      averageLatencyMs: num(k.averageLatencyMs),
      successRatePercent: num(k.successRatePercent, 100),
    };
    const hit = numOrUndefined(k.cacheHitRatePercent);
    if (hit !== undefined) kpi.cacheHitRatePercent = hit;
    const trend = data?.hourlyTrend;
    const hourlyTrend =
      Array.isArray(trend) && trend.length === 24
        ? trend.map((p) => ({
            hour: typeof p?.hour === 'string' ? p.hour : '00:00',
            requests: num(p?.requests),
            tokens: num(p?.tokens),
            latencyMs: num(p?.latencyMs),
          }))
        : emptyTrend();
    return { kpi, hourlyTrend };
  } catch (error) {
    console.error('[AnalyticsService] 拉取用户数据统计异常:', error);
    return { ...empty(), error: reasonOf(error) };
  }
}

function randomRequestId(): string {
  let s = '';
  for (let i = 0; i < 6; i++) s += Math.floor(Math.random() * 36).toString(36);
  return `req_${s}`;
}

function utcDate(ms: number): string {
  const d = new Date(ms);
  return `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}

export function toRequestLog(log: WireRequestLog, now: number = Date.now()): RequestLog {
  const ts = num(log.timestamp);
  const input = num(log.inputTokens);
  const cached = num(log.cachedTokens);
  const entry: RequestLog = {
    id: typeof log.id === 'string' && log.id ? log.id : randomRequestId(),
    timestamp: ts > 0 ? ts : parseTime(log.createdAt) ?? now,
    time: typeof log.time === 'string' && log.time ? log.time : '12:00:00',
    date: typeof log.date === 'string' && log.date ? log.date : utcDate(now),
    planName: log.planName || t('cockpit.ownTexts.standardPlan'),
    planTier: log.planTier || 'PRO_5H',
    model: log.model || 'gpt-6-astra',
    inputTokens: input,
    outputTokens: num(log.outputTokens),
    totalTokens: num(log.totalTokens),
    cachedTokens: cached,
    latencyMs: num(log.latencyMs),
    statusCode: num(log.statusCode, 200),
    statusText: typeof log.statusText === 'string' && log.statusText ? log.statusText : 'OK',
    isStream: typeof log.isStream === 'boolean' ? log.isStream : true,
  };
  const rate = numOrUndefined(log.cacheHitRate);
  if (rate !== undefined) entry.cacheHitRate = rate;
  else if (cached > 0 && input > 0) entry.cacheHitRate = Math.min(100, roundTo((cached / input) * 100, 1));
  return entry;
}

export interface RequestLogPage {
  total: number;
  logs: RequestLog[];
  /** Why the log could not be read; absent when it was. */
  error?: string;
}

export async function getUserRequests(page = 1, pageSize = 50, planTier = 'all'): Promise<RequestLogPage> {
  if (!isAuthenticated()) return { total: 0, logs: [] };
  try {
    const data = await fetchRequestLogs(page, pageSize, planTier);
    if (!Array.isArray(data?.logs)) return { total: 0, logs: [] };
    const now = Date.now();
    const logs = data.logs.map((l) => toRequestLog(l ?? {}, now));
    return { total: numOrUndefined(data.total) ?? logs.length, logs };
  } catch (error) {
    console.error('[AnalyticsService] 拉取请求明细日志异常:', error);
    return { total: 0, logs: [], error: reasonOf(error) };
  }
}

/** The statistics service used by the usage views. */
export const AnalyticsService = { getUserAnalytics, getUserRequests };
