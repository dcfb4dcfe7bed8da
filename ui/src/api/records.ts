// The page's own records, converted from the service's wire records.

export type PeriodType = 'day' | 'week' | 'month';
export type Modality = 'text' | 'image' | 'video' | string;

export interface ModelEntry {
  id: string;
  name: string;
  provider: string;
  contextWindow: string;
  status: 'idle' | 'testing' | 'success';
  latencyMs?: number;
}

export interface QuotaBar {
  maxTokens: number;
  usedTokens: number;
  percent: number;
  usedPercent: number;
  quotaUsd: number;
  consumedUsd: number;
  remainingUsd: number;
  resetCountdownSeconds?: number;
  windowResetsAt?: string | null;
  nextRecoveryTokens?: number;
  fullResetsAt?: string | null;
  weeklyResetsAt?: string | null;
}

export interface Plan {
  id: string;
  planName: string;
  tagLabel: string;
  tier: string;
  periodType: PeriodType;
  active: boolean;
  status: string;
  isExpired: boolean;
  apiKey: string;
  modality: Modality;
  creditsQuota: number | null;
  creditsUsed: number;
  creditsRemaining: number;
  perRequestCredits: number;
  sliding5hQuota: QuotaBar;
  weeklyQuota?: QuotaBar;
  monthlyQuota?: QuotaBar;
  rollingQuotaPercent: number;
  usedTokensInWindow: number;
  maxTokensInWindow: number;
  resetCountdownSeconds: number;
  windowResetsAt: string | null;
  totalTodayRequests: number;
  totalTodayTokens: number;
  expireTimeFormatted: string;
  rawExpireTimeFormatted: string;
  expireDaysLeft: number;
  /** End of the plan (epoch ms); null when it has none or it did not parse. */
  expiresAt?: number | null;
  /** The plan offer this subscription is of (the plan store's offer id). */
  offerId?: string;
  accountEmail: string;
  teamName: string;
  supportedModels: ModelEntry[];
  nodeCount: number;
}

export interface StorePlan {
  id: string;
  name: string;
  name_en: string;
  tier: 'UNLIMITED' | 'PRO_5H';
  periodType: PeriodType | 'addon';
  category: PeriodType | 'addon' | 'enterprise';
  price: string;
  period: string;
  badge: string;
  badge_en: string;
  recommended: boolean;
  desc: string;
  desc_en: string;
  features: string[];
  features_en: string[];
}

export type TransactionType =
  | 'WALLET_RECHARGE'
  | 'REDEEM_CODE'
  | 'PLAN_PURCHASE'
  | 'PLAN_RENEW'
  | 'QUOTA_RESET'
  | 'API_CONSUMPTION';

export interface Transaction {
  id: string;
  timestamp: string;
  timeFormatted: string;
  type: TransactionType;
  title: string;
  amount: number;
  /** The wallet balance after this row, only when the service sent one for the row; else null. */
  balanceAfter: number | null;
  status: 'SUCCESS' | 'FAILED';
  details: string;
  planName?: string;
}

export interface AnalyticsKpi {
  totalRequests: number;
  requestsDetail: { success: number; failed: number; cancelled: number; upstreamFailed: number; streamUnfinished: number };
  totalTokens: number;
  tokensDetail: { input: number; output: number };
  cacheAndReasoning: number;
  cacheDetail: { cache: number; reasoning: number };
  estimatedValueUsd: number;
  averageLatencyMs: number;
  successRatePercent: number;
  cacheHitRatePercent?: number;
}

export interface HourlyPoint {
  hour: string;
  requests: number;
  tokens: number;
  latencyMs: number;
}

export interface RequestLog {
  id: string;
  timestamp: number;
  time: string;
  date: string;
  planName: string;
  planTier: string;
  model: string;
  inputTokens: number;
  outputTokens: number;
  totalTokens: number;
  cachedTokens: number;
  cacheHitRate?: number;
  latencyMs: number;
  statusCode: number;
  statusText: string;
  isStream: boolean;
}
