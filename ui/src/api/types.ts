// Wire records of the relay service, as it sends them (snake_case), and the envelope payloads.

export interface WireUser {
  id: string;
  email: string;
  balance?: number | string;
}

export interface AuthAnswer {
  token?: string;
  user?: WireUser;
}

export interface WireSubscription {
  subscription_id?: string;
  plan_id?: string;
  plan_name?: string;
  status?: string;
  expires_at?: string | null;
  api_key?: string;
  modality?: string;
  allowed_model_ids?: string[] | null;
  window_quota_tokens?: number | null;
  consumed_tokens?: number | null;
  remaining_percent?: number | null;
  quota_utilization_percent?: number | null;
  window_quota_usd?: number | null;
  consumed_usd?: number | null;
  remaining_usd?: number | null;
  window_resets_at?: string | null;
  reset_countdown_seconds?: number | null;
  next_recovery_tokens?: number | null;
  full_resets_at?: string | null;
  weekly_quota_usd?: number | null;
  weekly_consumed_usd?: number | null;
  weekly_resets_at?: string | null;
  weekly_reset_countdown_seconds?: number | null;
  cycle_quota_usd?: number | null;
  cycle_consumed_usd?: number | null;
  tag_label?: string | null;
  target_pool_tag?: string | null;
  credits_quota?: number | null;
  credits_used?: number | null;
  credits_remaining?: number | null;
  per_request_credits?: number | null;
}

export interface WirePublicPlan {
  id?: string;
  name?: string;
  name_en?: string;
  billing_cycle?: string | null;
  duration_days?: number | null;
  price?: number | string | null;
  plan_type?: string | null;
  tier?: string | null;
  tag_label?: string | null;
  tag_label_en?: string | null;
  description?: string | null;
  description_en?: string | null;
  features?: string[] | null;
  features_en?: string[] | null;
  allowed_model_ids?: string[] | null;
}

export interface WireOrder {
  id?: string;
  created_at?: string | null;
  order_type?: string;
  actual_paid_usd?: number | string | null;
  nominal_amount_usd?: number | string | null;
  payment_method_label?: string | null;
  voucher_code?: string | null;
  channel_name?: string | null;
  title?: string | null;
  status?: string | null;
  plan_name?: string | null;
  /** The wallet balance right after this order, when the service records it. */
  balance_after_usd?: number | string | null;
}

export interface LedgerMetrics {
  totalExpensesUsd: number;
  totalDirectExpensesUsd: number;
  totalRechargeUsd: number;
  totalRedeemCount: number;
  totalOrdersCount: number;
}

export interface TransactionsAnswer {
  transactions?: WireOrder[] | null;
  metrics?: LedgerMetrics | null;
  total?: number | null;
}

export interface LedgerFilters {
  orderType?: string;
  keyword?: string;
  startDate?: string;
  endDate?: string;
  page?: number;
  pageSize?: number;
}

export type AnalyticsRange = 'today' | '3d' | '7d' | '30d';

export interface WireAnalyticsKpi {
  totalRequests?: number;
  requestsDetail?: Partial<Record<'success' | 'failed' | 'cancelled' | 'upstreamFailed' | 'streamUnfinished', number>>;
  totalTokens?: number;
  tokensDetail?: Partial<Record<'input' | 'output', number>>;
  cacheAndReasoning?: number;
  cacheDetail?: Partial<Record<'cache' | 'reasoning', number>>;
  estimatedValueUsd?: number;
  averageLatencyMs?: number;
  successRatePercent?: number;
  cacheHitRatePercent?: number;
}

export interface WireHourlyPoint {
  hour?: string;
  requests?: number;
  tokens?: number;
  latencyMs?: number;
}

export interface AnalyticsAnswer {
  kpi?: WireAnalyticsKpi | null;
  hourlyTrend?: WireHourlyPoint[] | null;
}

export interface WireRequestLog {
  id?: string;
  timestamp?: number;
  createdAt?: string;
  time?: string;
  date?: string;
  planName?: string;
  planTier?: string;
  model?: string;
  inputTokens?: number;
  outputTokens?: number;
  totalTokens?: number;
  cachedTokens?: number;
  cacheHitRate?: number;
  latencyMs?: number;
  statusCode?: number;
  statusText?: string;
  isStream?: boolean;
}

export interface RequestLogsAnswer {
  logs?: WireRequestLog[] | null;
  total?: number | null;
}

export type NotificationType = 'system' | 'feature' | 'maintenance' | 'activity' | 'emergency';

export interface WireNotification {
  id: string;
  title: string;
  content: string;
  type: NotificationType | string;
  priority?: number | string;
  target_type?: string;
  popup?: boolean;
  is_published?: boolean;
  publisher_name?: string;
  created_at?: number;
  updated_at?: number;
  read_count?: number;
  is_read?: boolean;
}

export interface NotificationsAnswer {
  notifications?: WireNotification[] | null;
}

export interface ExchangeRate {
  code: string;
  name: string;
  symbol: string;
  rate: number;
  is_enabled: boolean;
}

export interface ExchangeRatesAnswer {
  rates?: ExchangeRate[] | null;
}

export interface PortalContact {
  title?: string;
  tip?: string;
  number?: string;
  qrcode_url?: string;
  link?: string;
  enabled?: boolean;
}

export interface PortalConfig {
  brand_name?: string;
  company_name?: string;
  api_base_url?: string;
  logo_light_url?: string;
  terms_url?: string;
  privacy_url?: string;
  support_telegram?: string;
  support_wechat_qr?: string;
  support_email?: string;
  contacts?: {
    qq_group?: PortalContact;
    qq_number?: PortalContact;
    wechat_id?: PortalContact;
    wechat_group?: PortalContact;
    telegram?: PortalContact;
    telegram_group?: PortalContact;
    email?: string;
    live_chat?: { enabled?: boolean; imx_plugin_key?: string; script_url?: string; imx_standalone_url?: string };
  };
}

export interface AppVersionRecord {
  hasUpdate: boolean;
  latestVersion: string;
  currentVersion: string;
  forceUpdate: boolean;
  downloadUrl: string;
  fileSizeBytes: number;
  changelog: string;
}

export interface RedeemAnswer {
  type?: string;
  face_value_usd?: number;
  new_balance?: number;
  plan_name?: string;
  message?: string;
}

export interface ResetQuotaAnswer {
  balance?: number;
  new_balance?: number;
  message?: string;
}

export interface RenewAnswer {
  new_expires_at?: string;
  added_days?: number;
  message?: string;
}

export type QuotaType = '5h' | '4h' | 'week' | 'month';
export type Platform = 'windows' | 'macos' | 'linux';
