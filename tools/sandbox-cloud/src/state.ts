// The sandbox cloud's in-memory state: accounts, tokens, subscriptions, orders, request logs,
// redeem codes and notices, seeded from the fixture, and every account action the API offers.
import { randomBytes, scryptSync, timingSafeEqual } from "node:crypto";
import { HttpError, badRequest, notFound } from "./http.js";
import { parseDuration, type AccountSeed, type Fixture, type RedeemCodeSeed, type WireRecord } from "./fixture.js";

const HOUR = 3_600_000;
const DAY = 24 * HOUR;
const WINDOW_MS = 5 * HOUR;
const WEEK_MS = 7 * DAY;

export type Period = "day" | "week" | "month";

export interface RequestLog {
  id: string;
  timestamp: number;
  subscriptionId: string;
  planName: string;
  planTier: string;
  model: string;
  inputTokens: number;
  outputTokens: number;
  cachedTokens: number;
  reasoningTokens: number;
  latencyMs: number;
  statusCode: number;
  statusText: string;
  isStream: boolean;
  streamUnfinished: boolean;
  costUsd: number;
}

interface PasswordHash {
  salt: Buffer;
  hash: Buffer;
}

export interface Account {
  id: string;
  email: string;
  password: PasswordHash;
  balance: number;
  subscriptions: WireRecord[];
  orders: WireRecord[];
  logs: RequestLog[];
  readNotifications: Set<string>;
  trialUsed: boolean;
  createdAt: number;
}

interface RedeemCode extends RedeemCodeSeed {
  usedBy?: string;
}

export interface Heartbeat {
  at: number;
  clientVersion: string | null;
  accountId: string | null;
}

export const round = (n: number, places: number): number => {
  const f = 10 ** places;
  return Math.round((n + Number.EPSILON) * f) / f;
};

const num = (v: unknown, fallback = 0): number => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const text = (v: unknown, fallback = ""): string => (typeof v === "string" ? v : fallback);
const randomHex = (bytes: number): string => randomBytes(bytes).toString("hex");
const timeOf = (v: unknown): number | null => {
  if (typeof v !== "string" && typeof v !== "number") return null;
  const t = typeof v === "number" ? v : Date.parse(v);
  return Number.isFinite(t) ? t : null;
};

function hashPassword(password: string): PasswordHash {
  const salt = randomBytes(16);
  return { salt, hash: scryptSync(password, salt, 32, { N: 4096 }) };
}

function passwordMatches(password: string, stored: PasswordHash): boolean {
  const candidate = scryptSync(password, stored.salt, 32, { N: 4096 });
  return timingSafeEqual(candidate, stored.hash);
}

/** The period of a subscription or plan: the same reading the page applies. */
export function periodOf(planId: string, planName: string): Period {
  if (planId.includes("day") || planName.includes("日") || planName.includes("天")) return "day";
  if (planId.includes("week") || planName.includes("周")) return "week";
  return "month";
}

function tierOf(sub: WireRecord): string {
  if (text(sub.modality) === "image") return "IMAGE";
  const period = periodOf(text(sub.plan_id), text(sub.plan_name));
  return period === "day" ? "DAY_PASS" : period === "week" ? "WEEK_PRO" : "PRO_5H";
}

/** Deterministic pseudo-random numbers for the generated request logs. */
function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const STATUS_TEXTS: Record<number, string> = {
  200: "OK",
  429: "Too Many Requests",
  499: "Client Closed Request",
  500: "Internal Server Error",
  502: "Bad Gateway",
  503: "Service Unavailable",
};

const costOf = (input: number, output: number): number => round((input * 2.5 + output * 10) / 1_000_000, 6);

export type AnalyticsRange = "today" | "3d" | "7d" | "30d";
export const ANALYTICS_RANGES: readonly AnalyticsRange[] = ["today", "3d", "7d", "30d"];
export const QUOTA_TYPES = ["5h", "4h", "week", "month"] as const;
export type QuotaType = (typeof QUOTA_TYPES)[number];

export interface LedgerFilters {
  orderType?: string;
  keyword?: string;
  startDate?: string;
  endDate?: string;
  page?: number;
  pageSize?: number;
}

export interface GatewayCheck {
  account: Account | null;
  subscription: WireRecord | null;
  refusal: HttpError | null;
}

export interface GatewayQuotaBlock {
  status: number;
  code: number;
  message: string;
  until: number;
}

export class SandboxState {
  settings!: Fixture["settings"];
  accounts: Account[] = [];
  tokens = new Map<string, string>();
  plans: WireRecord[] = [];
  codes: RedeemCode[] = [];
  notifications: WireRecord[] = [];
  exchangeRates: WireRecord[] = [];
  portalConfig: WireRecord = {};
  appVersion!: Fixture["appVersion"];
  gatewayModels: string[] = [];
  heartbeats: Heartbeat[] = [];
  /** Quota refusals set by the "gateway-quota" scenario, per plan key, until the window ends. */
  gatewayQuotaBlocks = new Map<string, GatewayQuotaBlock>();

  constructor(
    fixture: Fixture,
    private readonly clock: () => number = Date.now,
  ) {
    this.seed(fixture);
  }

  now(): number {
    return this.clock();
  }

  /** Replaces the whole state with the fixture's. */
  seed(fixture: Fixture): void {
    const f = structuredClone(fixture);
    this.settings = f.settings;
    this.gatewayQuotaBlocks = new Map();
    this.plans = f.plans;
    this.codes = f.redeemCodes.map((c) => ({ ...c, code: c.code.toUpperCase() }));
    this.notifications = f.notifications;
    this.exchangeRates = f.exchangeRates;
    this.portalConfig = f.portalConfig;
    this.appVersion = f.appVersion;
    this.gatewayModels = f.gatewayModels;
    this.heartbeats = [];
    this.tokens.clear();
    this.accounts = f.accounts.map((seed) => this.accountFromSeed(seed));
  }

  private accountFromSeed(seed: AccountSeed): Account {
    const account: Account = {
      id: seed.id,
      email: seed.email.trim().toLowerCase(),
      password: hashPassword(seed.password),
      balance: seed.balance,
      subscriptions: seed.subscriptions,
      orders: seed.orders,
      logs: [],
      readNotifications: new Set(seed.readNotificationIds ?? []),
      trialUsed: seed.subscriptions.some((s) => s.plan_id === this.settings.trialPlanId),
      createdAt: this.now() - 60 * DAY,
    };
    if (seed.staticToken) this.tokens.set(seed.staticToken, account.id);
    const now = this.now();
    for (const entry of seed.requestLogs?.entries ?? []) {
      const sub = account.subscriptions.find((s) => s.subscription_id === entry.subscription_id);
      const ago = parseDuration(entry.ago);
      if (!sub || ago === null) throw new Error(`bad request log seed for ${seed.email}: ${JSON.stringify(entry)}`);
      account.logs.push(this.makeLog(sub, now - ago, entry));
    }
    const gen = seed.requestLogs?.generate;
    if (gen) account.logs.push(...this.generateLogs(account, gen));
    account.logs.sort((a, b) => b.timestamp - a.timestamp);
    return account;
  }

  private makeLog(
    sub: WireRecord,
    timestamp: number,
    f: { model: string; inputTokens: number; outputTokens: number; cachedTokens?: number; reasoningTokens?: number; latencyMs: number; statusCode: number; statusText?: string; isStream: boolean; streamUnfinished?: boolean },
  ): RequestLog {
    return {
      id: `req_${randomHex(6)}`,
      timestamp,
      subscriptionId: text(sub.subscription_id),
      planName: text(sub.plan_name),
      planTier: tierOf(sub),
      model: f.model,
      inputTokens: f.inputTokens,
      outputTokens: f.outputTokens,
      cachedTokens: f.cachedTokens ?? 0,
      reasoningTokens: f.reasoningTokens ?? 0,
      latencyMs: f.latencyMs,
      statusCode: f.statusCode,
      statusText: f.statusText ?? STATUS_TEXTS[f.statusCode] ?? "Error",
      isStream: f.isStream,
      streamUnfinished: f.streamUnfinished ?? false,
      costUsd: f.statusCode < 300 ? costOf(f.inputTokens, f.outputTokens) : 0,
    };
  }

  private generateLogs(account: Account, gen: { count: number; days: number; todayShare: number; seed: number }): RequestLog[] {
    const rand = mulberry32(gen.seed);
    const subs = account.subscriptions.filter((s) => text(s.modality) !== "image");
    if (subs.length === 0) return [];
    const now = this.now();
    const logs: RequestLog[] = [];
    for (let i = 0; i < gen.count; i++) {
      const recent = rand() < gen.todayShare;
      const age = recent ? rand() * 20 * HOUR : rand() * gen.days * DAY;
      const sub = subs[Math.floor(rand() * subs.length)]!;
      const models = Array.isArray(sub.allowed_model_ids) ? (sub.allowed_model_ids as string[]) : ["gpt-6-astra"];
      const r = rand();
      const statusCode = r < 0.92 ? 200 : r < 0.95 ? 429 : r < 0.97 ? 500 : r < 0.985 ? 499 : 502;
      const ok = statusCode === 200;
      const input = Math.round(500 * Math.exp(rand() * Math.log(120)));
      const output = ok || statusCode === 499 ? Math.round(60 + rand() * 5000) : 0;
      logs.push(
        this.makeLog(sub, now - age, {
          model: models[Math.floor(rand() * models.length)]!,
          inputTokens: input,
          outputTokens: output,
          cachedTokens: ok && rand() < 0.7 ? Math.round(input * rand() * 0.8) : 0,
          reasoningTokens: ok && rand() < 0.4 ? Math.round(output * rand() * 0.5) : 0,
          latencyMs: Math.round(350 + rand() * (ok ? 8000 : 30000)),
          statusCode,
          isStream: rand() < 0.85,
          streamUnfinished: statusCode === 499,
        }),
      );
    }
    return logs;
  }

  // --- accounts and tokens -------------------------------------------------------------------

  accountByToken(token: string | null): Account | null {
    if (!token) return null;
    const id = this.tokens.get(token);
    return id ? (this.accounts.find((a) => a.id === id) ?? null) : null;
  }

  private issueToken(account: Account): string {
    const token = `${this.settings.tokenPrefix}${randomHex(24)}`;
    this.tokens.set(token, account.id);
    return token;
  }

  userOf(account: Account) {
    return { id: account.id, email: account.email, balance: round(account.balance, 2) };
  }

  register(emailRaw: string, password: string) {
    const email = emailRaw.trim().toLowerCase();
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email) || email.length > 254) throw badRequest("请输入有效的电子邮箱地址", 40006);
    if (password.length < 6) throw badRequest("密码长度不能少于 6 位", 40007);
    if (password.length > 128) throw badRequest("密码过长", 40007);
    if (this.accounts.some((a) => a.email === email)) throw new HttpError(409, 40901, "注册失败，该邮箱已被注册");
    const account: Account = {
      id: `usr_${randomHex(6)}`,
      email,
      password: hashPassword(password),
      balance: this.settings.newAccountBalance,
      subscriptions: [],
      orders: [],
      logs: [],
      readNotifications: new Set(),
      trialUsed: false,
      createdAt: this.now(),
    };
    this.accounts.push(account);
    return { token: this.issueToken(account), user: this.userOf(account) };
  }

  login(emailRaw: string, password: string) {
    const email = emailRaw.trim().toLowerCase();
    const account = this.accounts.find((a) => a.email === email);
    // The same answer for an unknown e-mail and a wrong password.
    if (!account || !passwordMatches(password, account.password)) throw new HttpError(401, 40100, "邮箱或密码错误");
    return { token: this.issueToken(account), user: this.userOf(account) };
  }

  // --- subscriptions ---------------------------------------------------------------------------

  findSubscription(account: Account, id: string): WireRecord {
    const sub = account.subscriptions.find((s) => String(s.subscription_id) === id);
    if (!sub) throw notFound("套餐不存在或不属于当前账户", 40402);
    return sub;
  }

  isExpired(sub: WireRecord): boolean {
    const end = timeOf(sub.expires_at);
    return end !== null && end <= this.now();
  }

  /** Moves elapsed 5-hour windows and weeks forward, releasing their use. */
  private rollWindows(sub: WireRecord): void {
    const now = this.now();
    const windowEnd = timeOf(sub.window_resets_at);
    if (windowEnd !== null && windowEnd <= now) {
      sub.consumed_usd = 0;
      delete sub.window_resets_at;
    }
    const weekEnd = timeOf(sub.weekly_resets_at);
    if (weekEnd !== null && weekEnd <= now && !this.isExpired(sub)) {
      const steps = Math.floor((now - weekEnd) / WEEK_MS) + 1;
      sub.weekly_resets_at = new Date(weekEnd + steps * WEEK_MS).toISOString();
      sub.weekly_consumed_usd = 0;
    }
  }

  /** The subscription as the service sends it, with the derived quota figures filled in. */
  subscriptionWire(sub: WireRecord): WireRecord {
    this.rollWindows(sub);
    const now = this.now();
    const out: WireRecord = { ...sub };
    if (this.isExpired(sub)) out.status = "EXPIRED";
    const quotaUsd = num(sub.window_quota_usd);
    const usedUsd = num(sub.consumed_usd);
    const quotaTokens = num(sub.window_quota_tokens, 20_000_000);
    if (quotaUsd > 0) {
      const used = Math.min(100, round((usedUsd / quotaUsd) * 100, 1));
      out.quota_utilization_percent = used;
      out.remaining_percent = usedUsd === 0 ? 100 : Math.max(0, Math.min(99.9, round(100 - used, 1)));
      out.remaining_usd = Math.max(0, round(quotaUsd - usedUsd, 4));
      out.consumed_tokens = Math.round((Math.min(usedUsd, quotaUsd) / quotaUsd) * quotaTokens);
    }
    const windowEnd = timeOf(sub.window_resets_at);
    out.reset_countdown_seconds = windowEnd === null ? 0 : Math.max(0, Math.ceil((windowEnd - now) / 1000));
    if (windowEnd !== null) out.full_resets_at = sub.window_resets_at;
    const weekEnd = timeOf(sub.weekly_resets_at);
    if (weekEnd !== null) out.weekly_reset_countdown_seconds = Math.max(0, Math.ceil((weekEnd - now) / 1000));
    if (sub.credits_quota !== undefined) out.credits_remaining = Math.max(0, num(sub.credits_quota) - num(sub.credits_used));
    return out;
  }

  subscriptionsOf(account: Account): WireRecord[] {
    return account.subscriptions.map((s) => this.subscriptionWire(s));
  }

  private newApiKey(): string {
    return `${this.settings.apiKeyPrefix}${randomHex(16)}`;
  }

  private findPlan(planId: string): WireRecord {
    const plan = this.plans.find((p) => String(p.id) === planId);
    if (!plan) throw notFound("套餐不存在或已下架", 40401);
    return plan;
  }

  private durationDays(plan: WireRecord): number {
    const days = num(plan.duration_days);
    if (days > 0) return days;
    const cycle = text(plan.billing_cycle).toUpperCase();
    return cycle === "DAILY" ? 1 : cycle === "WEEKLY" ? 7 : 30;
  }

  private subscriptionFromPlan(plan: WireRecord): WireRecord {
    const now = this.now();
    const sub: WireRecord = {
      subscription_id: `sub_${randomHex(5)}`,
      plan_id: plan.id,
      plan_name: plan.name,
      status: "ACTIVE",
      expires_at: new Date(now + this.durationDays(plan) * DAY).toISOString(),
      api_key: this.newApiKey(),
      modality: text(plan.modality, "text"),
      allowed_model_ids: Array.isArray(plan.allowed_model_ids) ? [...(plan.allowed_model_ids as unknown[])] : [],
      window_quota_tokens: num(plan.window_quota_tokens, 20_000_000),
      window_quota_usd: num(plan.window_quota_usd, 8),
      consumed_usd: 0,
      target_pool_tag: "Dedicated Route",
    };
    if (num(plan.weekly_quota_usd) > 0) {
      sub.weekly_quota_usd = plan.weekly_quota_usd;
      sub.weekly_consumed_usd = 0;
      sub.weekly_resets_at = new Date(now + WEEK_MS).toISOString();
    }
    if (num(plan.cycle_quota_usd) > 0) {
      sub.cycle_quota_usd = plan.cycle_quota_usd;
      sub.cycle_consumed_usd = 0;
    }
    if (plan.credits_quota !== undefined) {
      sub.credits_quota = plan.credits_quota;
      sub.credits_used = 0;
      sub.per_request_credits = num(plan.per_request_credits, 1);
    }
    return sub;
  }

  private addOrder(account: Account, order: WireRecord): void {
    const now = new Date(this.now());
    const stamp = now.toISOString().slice(0, 10).replaceAll("-", "");
    account.orders.push({
      id: `ORD-${stamp}-${randomHex(3).toUpperCase()}`,
      created_at: now.toISOString(),
      status: "PAID",
      actual_paid_usd: 0,
      nominal_amount_usd: 0,
      ...order,
    });
  }

  /** Opens a new subscription for the plan, or extends a running one of the same plan. */
  private openOrExtend(account: Account, plan: WireRecord): WireRecord {
    const running = account.subscriptions.find((s) => s.plan_id === plan.id && !this.isExpired(s));
    if (running) {
      const end = timeOf(running.expires_at) ?? this.now();
      running.expires_at = new Date(Math.max(end, this.now()) + this.durationDays(plan) * DAY).toISOString();
      return running;
    }
    const sub = this.subscriptionFromPlan(plan);
    account.subscriptions.unshift(sub);
    return sub;
  }

  /** Endpoint 6: a plan bought from the wallet (the trial plan is free once per account). */
  grantPlan(account: Account, planId: string) {
    const plan = this.findPlan(planId);
    const price = round(num(plan.price), 2);
    const free = planId === this.settings.trialPlanId && !account.trialUsed;
    if (!free && account.balance + 1e-9 < price) {
      throw new HttpError(402, 40201, `钱包余额不足 (当前 $${account.balance.toFixed(2)}，需要 $${price.toFixed(2)})，请先充值`);
    }
    if (free) account.trialUsed = true;
    else account.balance = round(account.balance - price, 2);
    const sub = this.openOrExtend(account, plan);
    this.addOrder(account, {
      order_type: free ? "TRIAL_GRANT" : "BALANCE_SUBSCRIBE",
      nominal_amount_usd: free ? 0 : price,
      payment_method_label: free ? "体验赠送" : "钱包余额",
      title: `${free ? "开通体验" : "订阅"} ${text(plan.name)}`,
      plan_name: plan.name,
    });
    return { subscription_id: sub.subscription_id, plan_name: sub.plan_name, expires_at: sub.expires_at, balance: round(account.balance, 2) };
  }

  /** A paid wallet top-up (the page pays online outside the API; the sandbox offers it as a control). */
  topUp(account: Account, amount: number, method: string) {
    if (!(amount > 0) || amount > 100_000 || round(amount, 2) !== amount) throw badRequest("充值金额必须大于 0，最多两位小数", 40025);
    account.balance = round(account.balance + amount, 2);
    this.addOrder(account, {
      order_type: "RECHARGE_BALANCE",
      actual_paid_usd: amount,
      nominal_amount_usd: amount,
      payment_method_label: method,
      channel_name: "官网直营",
      title: `钱包充值 $${amount.toFixed(2)}`,
    });
    return this.userOf(account);
  }

  resetKey(account: Account, subscriptionId: string) {
    const sub = this.findSubscription(account, subscriptionId);
    sub.api_key = this.newApiKey();
    return { subscription_id: sub.subscription_id, new_api_key: sub.api_key };
  }

  private takeCode(raw: string): RedeemCode {
    const wanted = raw.trim().toUpperCase();
    const code = this.codes.find((c) => c.code === wanted);
    if (!code) throw badRequest("卡密无效或已被使用，请核对后再试。", 40010);
    if (code.used) throw new HttpError(409, 40011, "该卡密已被使用");
    return code;
  }

  private spendCode(code: RedeemCode, account: Account): void {
    if (!code.reusable) {
      code.used = true;
      code.usedBy = account.id;
    }
  }

  /** Endpoint 8: a wallet code credits the balance, a plan code opens or extends a plan. */
  redeem(account: Account, raw: string) {
    const code = this.takeCode(raw);
    if (code.kind === "RENEW") throw badRequest("该卡密为套餐续费码，请在「续费」中使用", 40012);
    if (code.kind === "BALANCE") {
      const face = round(num(code.face_value_usd), 2);
      account.balance = round(account.balance + face, 2);
      this.spendCode(code, account);
      this.addOrder(account, {
        order_type: "REDEEM_BALANCE",
        nominal_amount_usd: face,
        payment_method_label: "卡密兑换",
        voucher_code: code.code,
        title: `美金充值卡 $${face.toFixed(2)}`,
      });
      return { type: "BALANCE", face_value_usd: face, new_balance: account.balance, plan_name: null };
    }
    const plan = this.findPlan(text(code.plan_id));
    const sub = this.openOrExtend(account, plan);
    this.spendCode(code, account);
    this.addOrder(account, {
      order_type: "VOUCHER_SUBSCRIBE",
      nominal_amount_usd: round(num(plan.price), 2),
      payment_method_label: "卡密兑换",
      voucher_code: code.code,
      title: `兑换 ${text(plan.name)}`,
      plan_name: plan.name,
    });
    return {
      type: "PLAN",
      face_value_usd: round(num(plan.price), 2),
      new_balance: account.balance,
      plan_name: plan.name,
      subscription_id: sub.subscription_id,
      expires_at: sub.expires_at,
    };
  }

  /** Endpoint 9: refills one quota of a plan to 100 %, paid from the wallet. */
  resetQuota(account: Account, subscriptionId: string, quotaType: string, cost: number) {
    if (!(QUOTA_TYPES as readonly string[]).includes(quotaType)) throw badRequest("quota_type 必须是 5h、4h、week 或 month", 40021);
    const type = quotaType as QuotaType;
    const sub = this.findSubscription(account, subscriptionId);
    if (this.isExpired(sub)) throw badRequest("套餐已过期，无法重置额度，请先续费", 40022);
    const period = periodOf(text(sub.plan_id), text(sub.plan_name));
    if (type === "week" && period === "day") throw badRequest("该套餐没有周度额度", 40023);
    if (type === "month" && period !== "month") throw badRequest("该套餐没有月度额度", 40023);
    const fullPrice = this.settings.refillFullPriceUsd[type] ?? 0;
    if (cost < 0 || cost > fullPrice || round(cost, 2) !== cost) {
      throw badRequest(`custom_cost 必须在 0 到 ${fullPrice} 美元之间，最多两位小数`, 40024);
    }
    if (account.balance + 1e-9 < cost) throw new HttpError(402, 40201, "钱包余额不足，请先充值");
    this.rollWindows(sub);
    const label = type === "week" ? "本周限额" : type === "month" ? "本月限额" : type === "4h" ? "4小时限额" : "5小时限额";
    if (type === "5h" || type === "4h") {
      sub.consumed_usd = 0;
      delete sub.window_resets_at;
    } else if (type === "week") {
      sub.weekly_consumed_usd = 0;
    } else {
      sub.cycle_consumed_usd = 0;
    }
    account.balance = round(account.balance - cost, 2);
    this.addOrder(account, {
      order_type: "QUOTA_RESET",
      actual_paid_usd: cost,
      nominal_amount_usd: cost,
      payment_method_label: "钱包余额",
      title: `${label}补满 (${text(sub.plan_name)})`,
      plan_name: sub.plan_name,
    });
    return { balance: account.balance, new_balance: account.balance, message: `【${label}】已补满至 100%，扣除 $${cost.toFixed(2)}` };
  }

  /** Endpoint 10: extends a plan with a renewal code (day +1, week +7, month +30 by default). */
  renew(account: Account, subscriptionId: string, raw: string) {
    const sub = this.findSubscription(account, subscriptionId);
    const code = this.takeCode(raw);
    if (code.kind === "BALANCE") throw badRequest("该卡密为美金充值卡，请在钱包中兑换", 40013);
    if (code.kind === "PLAN" && code.plan_id !== sub.plan_id) throw badRequest("该卡密不适用于此套餐", 40014);
    const period = periodOf(text(sub.plan_id), text(sub.plan_name));
    const days = code.days ?? (code.kind === "PLAN" ? this.durationDays(this.findPlan(text(code.plan_id))) : this.settings.renewDaysByPeriod[period]);
    const end = timeOf(sub.expires_at) ?? this.now();
    sub.expires_at = new Date(Math.max(end, this.now()) + days * DAY).toISOString();
    sub.status = "ACTIVE";
    this.spendCode(code, account);
    this.addOrder(account, {
      order_type: "VOUCHER_RENEW",
      payment_method_label: "续费卡密",
      voucher_code: code.code,
      title: `续费 ${text(sub.plan_name)} +${days} 天`,
      plan_name: sub.plan_name,
    });
    return { subscription_id: sub.subscription_id, new_expires_at: sub.expires_at, added_days: days, message: `续费成功！已顺延 ${days} 天，原 API Key 保持不变。` };
  }

  // --- ledger ----------------------------------------------------------------------------------

  transactions(account: Account, f: LedgerFilters) {
    // Newest first; orders of the same instant keep their booking order reversed (later on top).
    const all = account.orders
      .map((order, index) => ({ order, index, t: timeOf(order.created_at) ?? 0 }))
      .sort((a, b) => b.t - a.t || b.index - a.index)
      .map((e) => e.order);
    const dayBound = (value: string, end: boolean): number => {
      const dateOnly = /^\d{4}-\d{2}-\d{2}$/.test(value);
      const t = Date.parse(dateOnly ? `${value}T00:00:00Z` : value);
      if (!Number.isFinite(t)) throw badRequest(`日期参数无效: ${value}`, 40005);
      return dateOnly && end ? t + DAY - 1 : t;
    };
    const start = f.startDate ? dayBound(f.startDate, false) : -Infinity;
    const end = f.endDate ? dayBound(f.endDate, true) : Infinity;
    const keyword = f.keyword?.trim().toLowerCase() ?? "";
    const filtered = all.filter((o) => {
      if (f.orderType && f.orderType !== "ALL" && o.order_type !== f.orderType) return false;
      const t = timeOf(o.created_at) ?? 0;
      if (t < start || t > end) return false;
      if (keyword) {
        const hay = [o.id, o.title, o.plan_name, o.voucher_code, o.payment_method_label].map((v) => text(v).toLowerCase());
        if (!hay.some((h) => h.includes(keyword))) return false;
      }
      return true;
    });
    const rows = f.page ? filtered.slice((f.page - 1) * (f.pageSize ?? 20), f.page * (f.pageSize ?? 20)) : filtered;
    return { transactions: rows, metrics: this.ledgerMetrics(account), total: filtered.length };
  }

  private ledgerMetrics(account: Account) {
    let expenses = 0;
    let direct = 0;
    let recharge = 0;
    let redeemCount = 0;
    for (const o of account.orders) {
      if (o.status === "REFUNDED") continue;
      const paid = num(o.actual_paid_usd);
      const nominal = num(o.nominal_amount_usd);
      switch (o.order_type) {
        case "RECHARGE_BALANCE":
          recharge += paid > 0 ? paid : nominal;
          break;
        case "REDEEM_BALANCE":
          recharge += nominal;
          redeemCount++;
          break;
        case "VOUCHER_SUBSCRIBE":
        case "VOUCHER_RENEW":
          redeemCount++;
          break;
        case "DIRECT_SUBSCRIBE":
          direct += paid > 0 ? paid : nominal;
          expenses += paid > 0 ? paid : nominal;
          break;
        case "BALANCE_SUBSCRIBE":
          expenses += nominal;
          break;
        default:
          expenses += paid > 0 ? paid : nominal;
      }
    }
    return {
      totalExpensesUsd: round(expenses, 2),
      totalDirectExpensesUsd: round(direct, 2),
      totalRechargeUsd: round(recharge, 2),
      totalRedeemCount: redeemCount,
      totalOrdersCount: account.orders.length,
    };
  }

  // --- statistics ----------------------------------------------------------------------------

  private rangeStart(range: AnalyticsRange, tzOffsetMin: number): number {
    const now = this.now();
    if (range === "today") {
      const shift = tzOffsetMin * 60_000;
      return Math.floor((now + shift) / DAY) * DAY - shift;
    }
    return now - Number.parseInt(range, 10) * DAY;
  }

  analytics(account: Account, range: AnalyticsRange, tzOffsetMin: number) {
    const now = this.now();
    const from = this.rangeStart(range, tzOffsetMin);
    const logs = account.logs.filter((l) => l.timestamp >= from && l.timestamp <= now);
    const sum = (f: (l: RequestLog) => number) => logs.reduce((acc, l) => acc + f(l), 0);
    const success = logs.filter((l) => l.statusCode >= 200 && l.statusCode < 300).length;
    const cancelled = logs.filter((l) => l.statusCode === 499).length;
    const upstreamFailed = logs.filter((l) => l.statusCode >= 502 && l.statusCode <= 504).length;
    const input = sum((l) => l.inputTokens);
    const output = sum((l) => l.outputTokens);
    const cache = sum((l) => l.cachedTokens);
    const reasoning = sum((l) => l.reasoningTokens);
    const kpi = {
      totalRequests: logs.length,
      requestsDetail: {
        success,
        failed: logs.length - success - cancelled,
        cancelled,
        upstreamFailed,
        streamUnfinished: logs.filter((l) => l.streamUnfinished).length,
      },
      totalTokens: input + output,
      tokensDetail: { input, output },
      cacheAndReasoning: cache + reasoning,
      cacheDetail: { cache, reasoning },
      estimatedValueUsd: round(sum((l) => l.costUsd), 4),
      averageLatencyMs: logs.length ? Math.round(sum((l) => l.latencyMs) / logs.length) : 0,
      successRatePercent: logs.length ? round((success / logs.length) * 100, 1) : 100,
      cacheHitRatePercent: input > 0 ? round(Math.min(100, (cache / input) * 100), 1) : 0,
    };
    const buckets = Array.from({ length: 24 }, () => ({ requests: 0, tokens: 0, latency: 0 }));
    for (const l of logs) {
      const hour = Math.floor((((l.timestamp + tzOffsetMin * 60_000) % DAY) + DAY) % DAY / HOUR);
      const b = buckets[hour]!;
      b.requests++;
      b.tokens += l.inputTokens + l.outputTokens;
      b.latency += l.latencyMs;
    }
    const hourlyTrend = buckets.map((b, h) => ({
      hour: `${String(h).padStart(2, "0")}:00`,
      requests: b.requests,
      tokens: b.tokens,
      latencyMs: b.requests ? Math.round(b.latency / b.requests) : 0,
    }));
    return { range, tz_offset: tzOffsetMin, kpi, hourlyTrend };
  }

  requestLogs(account: Account, page: number, pageSize: number, planTier: string) {
    const since = this.now() - DAY;
    const recent = account.logs.filter((l) => l.timestamp >= since && (planTier === "all" || l.planTier === planTier));
    const rows = recent.slice((page - 1) * pageSize, page * pageSize).map((l) => {
      const d = new Date(l.timestamp);
      const iso = d.toISOString();
      return {
        id: l.id,
        timestamp: l.timestamp,
        createdAt: iso,
        time: iso.slice(11, 19),
        date: iso.slice(0, 10),
        planName: l.planName,
        planTier: l.planTier,
        model: l.model,
        inputTokens: l.inputTokens,
        outputTokens: l.outputTokens,
        totalTokens: l.inputTokens + l.outputTokens,
        cachedTokens: l.cachedTokens,
        cacheHitRate: l.inputTokens > 0 ? round(Math.min(100, (l.cachedTokens / l.inputTokens) * 100), 1) : 0,
        latencyMs: l.latencyMs,
        statusCode: l.statusCode,
        statusText: l.statusText,
        isStream: l.isStream,
      };
    });
    return { logs: rows, total: recent.length, page, pageSize };
  }

  // --- notices, heartbeat, version -------------------------------------------------------------

  notificationsFor(account: Account | null) {
    const list = this.notifications
      .filter((n) => n.is_published !== false)
      .sort((a, b) => num(b.created_at) - num(a.created_at))
      .map((n) => ({ ...n, is_read: account ? account.readNotifications.has(String(n.id)) : false }));
    return { notifications: list, unread_count: list.filter((n) => !n.is_read).length };
  }

  markNotifications(account: Account, id: string | null, all: boolean) {
    if (all) {
      for (const n of this.notifications) account.readNotifications.add(String(n.id));
      return { marked: this.notifications.length };
    }
    const notice = this.notifications.find((n) => String(n.id) === id);
    if (!notice) throw notFound("通知不存在", 40403);
    if (!account.readNotifications.has(String(notice.id))) {
      account.readNotifications.add(String(notice.id));
      notice.read_count = num(notice.read_count) + 1;
    }
    return { marked: 1 };
  }

  heartbeat(account: Account | null, clientVersion: string | null) {
    const beat: Heartbeat = { at: this.now(), clientVersion, accountId: account?.id ?? null };
    this.heartbeats.push(beat);
    if (this.heartbeats.length > 1000) this.heartbeats.splice(0, this.heartbeats.length - 1000);
    return { server_time: beat.at, online: true };
  }

  appVersionRecord(currentVersion: string, platform: string, apiOrigin: string) {
    const latest = this.appVersion.latestVersion;
    const hasUpdate = compareVersions(latest, currentVersion) > 0;
    const file = this.appVersion.files[platform] ?? "";
    return {
      hasUpdate,
      latestVersion: latest,
      currentVersion,
      forceUpdate: hasUpdate && this.appVersion.forceUpdate,
      downloadUrl: file ? `${apiOrigin}/downloads/${encodeURIComponent(file)}` : "",
      fileSizeBytes: this.appVersion.installerSizeBytes,
      changelog: this.appVersion.changelog,
      platform,
    };
  }

  // --- gateway ---------------------------------------------------------------------------------

  /** Who owns a gateway key, and whether the gateway must refuse it. */
  checkGatewayKey(key: string): GatewayCheck {
    const block = this.gatewayQuotaBlocks.get(key);
    if (block && block.until <= this.now()) this.gatewayQuotaBlocks.delete(key);
    if (block && block.until > this.now()) {
      const retryAfter = String(Math.max(1, Math.ceil((block.until - this.now()) / 1000)));
      return { account: null, subscription: null, refusal: new HttpError(block.status, block.code, block.message, { "Retry-After": retryAfter }) };
    }
    for (const account of this.accounts) {
      const sub = account.subscriptions.find((s) => s.api_key === key);
      if (!sub) continue;
      this.rollWindows(sub);
      if (this.isExpired(sub)) {
        return { account, subscription: sub, refusal: new HttpError(403, 40301, "该 API Key 所属套餐已过期，请续费后继续使用") };
      }
      if (text(sub.modality) === "image") {
        if (num(sub.credits_quota) > 0 && num(sub.credits_used) >= num(sub.credits_quota)) {
          return { account, subscription: sub, refusal: new HttpError(429, 42901, "生图点数已用完") };
        }
      } else if (num(sub.window_quota_usd) > 0 && num(sub.consumed_usd) >= num(sub.window_quota_usd)) {
        return { account, subscription: sub, refusal: new HttpError(429, 42900, "5小时滑动窗口额度已用完，请等待恢复或重置额度") };
      }
      return { account, subscription: sub, refusal: null };
    }
    if (this.settings.gatewayAcceptUnknownKeys) return { account: null, subscription: null, refusal: null };
    return { account: null, subscription: null, refusal: new HttpError(401, 40102, "无效的 API Key") };
  }

  /** Books one answered gateway request on the owning plan: a request log and its cost. */
  bookGatewayUse(check: GatewayCheck, use: { model: string; inputTokens: number; outputTokens: number; latencyMs: number; isStream: boolean; image: boolean }): void {
    const { account, subscription: sub } = check;
    if (!account || !sub) return;
    const log = this.makeLog(sub, this.now(), { ...use, statusCode: 200 });
    account.logs.unshift(log);
    if (use.image && sub.credits_quota !== undefined) {
      sub.credits_used = num(sub.credits_used) + num(sub.per_request_credits, 1);
      return;
    }
    sub.consumed_usd = round(num(sub.consumed_usd) + log.costUsd, 6);
    if (!sub.window_resets_at) sub.window_resets_at = new Date(this.now() + WINDOW_MS).toISOString();
    if (sub.weekly_quota_usd !== undefined) sub.weekly_consumed_usd = round(num(sub.weekly_consumed_usd) + log.costUsd, 6);
    if (sub.cycle_quota_usd !== undefined) sub.cycle_consumed_usd = round(num(sub.cycle_consumed_usd) + log.costUsd, 6);
  }
}

/** Compares dotted version texts, ignoring a leading "v"; missing parts count as 0. */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) =>
    v.trim().replace(/^v/i, "").split(/[.-]/).map((p) => Number.parseInt(p, 10)).map((n) => (Number.isFinite(n) ? n : 0));
  const pa = parts(a);
  const pb = parts(b);
  for (let i = 0; i < Math.max(pa.length, pb.length); i++) {
    const d = (pa[i] ?? 0) - (pb[i] ?? 0);
    if (d !== 0) return Math.sign(d);
  }
  return 0;
}
