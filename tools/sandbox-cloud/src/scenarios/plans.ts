// Scenarios of the plans view, plan store and wallet: plan records at the edges of the display rules,
// a portal logo, and a wallet balance set by hand (for example below what the page last saw, so the
// cloud refuses a purchase the page thought it could afford).
import type { WireRecord } from "../fixture.js";
import { HttpError } from "../http.js";
import type { Sandbox } from "../server.js";
import type { ScenarioHandler } from "./index.js";

const DEMO_EMAIL = "demo@vornic.local";
const DAY_MS = 86_400_000;

function accountOf(sandbox: Sandbox, params: Record<string, unknown>) {
  const email = typeof params.email === "string" && params.email.trim() ? params.email.trim().toLowerCase() : DEMO_EMAIL;
  const account = sandbox.state.accounts.find((a) => a.email === email);
  if (!account) throw new HttpError(404, 40405, `账户不存在: ${email}`);
  return account;
}

/** The subscription named by `subscriptionId`, else the account's first. */
function subscriptionOf(sandbox: Sandbox, params: Record<string, unknown>): WireRecord {
  const account = accountOf(sandbox, params);
  const id = typeof params.subscriptionId === "string" ? params.subscriptionId : undefined;
  const sub = id ? account.subscriptions.find((s) => s.subscription_id === id) : account.subscriptions[0];
  if (!sub) throw new HttpError(404, 40406, `套餐不存在: ${id ?? "(无套餐)"}`);
  return sub;
}

/** Subscriptions at the edges of the plan card's rules. */
export function edgeSubscriptions(now: number): WireRecord[] {
  const iso = (offsetMs: number) => new Date(now + offsetMs).toISOString();
  return [
    {
      // no end date: "长期有效"
      subscription_id: "sub_edge_forever",
      plan_id: "plan_std_4h",
      plan_name: "PLUS 旗舰月卡 (长期)",
      status: "ACTIVE",
      api_key: "sk-vn-edge-key-forever",
      modality: "text",
      allowed_model_ids: ["gpt-6-sol", "claude-sonnet-5"],
      window_quota_tokens: 20_000_000,
      window_quota_usd: 8,
      consumed_usd: 0,
      weekly_quota_usd: 60,
      weekly_consumed_usd: 0,
      weekly_resets_at: iso(6 * DAY_MS),
      cycle_quota_usd: 200,
      cycle_consumed_usd: 0,
    },
    {
      // a week plan whose weekly quota is used up: no refill on either row
      subscription_id: "sub_edge_week_spent",
      plan_id: "plan_week_pro",
      plan_name: "PRO 攻坚周卡 (已用完)",
      status: "ACTIVE",
      expires_at: iso(3 * DAY_MS),
      api_key: "sk-vn-edge-key-weekspent",
      modality: "text",
      allowed_model_ids: ["gpt-6-sol", "gpt-6-astra", "claude-sonnet-5", "deepseek-reasoner"],
      window_quota_tokens: 15_000_000,
      window_quota_usd: 6,
      consumed_usd: 3,
      window_resets_at: iso(2 * 3_600_000),
      weekly_quota_usd: 50,
      weekly_consumed_usd: 50,
      weekly_resets_at: iso(3 * DAY_MS),
      cycle_quota_usd: 40,
      cycle_consumed_usd: 40,
    },
    {
      // a month plan whose pool is 30 dollars or less
      subscription_id: "sub_edge_small_pool",
      plan_id: "plan_std_4h",
      plan_name: "PLUS 旗舰月卡 (小额度池)",
      status: "ACTIVE",
      expires_at: iso(20 * DAY_MS),
      api_key: "sk-vn-edge-key-smallpool",
      modality: "text",
      allowed_model_ids: ["gpt-6-sol"],
      window_quota_tokens: 20_000_000,
      window_quota_usd: 8,
      consumed_usd: 1,
      window_resets_at: iso(4 * 3_600_000),
      weekly_quota_usd: 60,
      weekly_consumed_usd: 6,
      weekly_resets_at: iso(5 * DAY_MS),
      cycle_quota_usd: 30,
      cycle_consumed_usd: 12,
    },
    {
      // a subscription that names no models
      subscription_id: "sub_edge_no_models",
      plan_id: "plan_day_pass",
      plan_name: "DAILY 极速天卡 (无模型)",
      status: "ACTIVE",
      expires_at: iso(10 * 3_600_000),
      api_key: "sk-vn-edge-key-nomodels",
      modality: "text",
      allowed_model_ids: [],
      window_quota_tokens: 10_000_000,
      window_quota_usd: 4,
      consumed_usd: 0,
    },
  ];
}

/** A small brand mark as an SVG data URL (the portal's logo for the title bar and sign-in). */
export const SANDBOX_LOGO_URL =
  "data:image/svg+xml;base64," +
  Buffer.from(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">' +
      '<stop offset="0" stop-color="#7c3aed"/><stop offset="1" stop-color="#db2777"/></linearGradient></defs>' +
      '<rect width="64" height="64" rx="14" fill="url(#g)"/><path d="M16 18h9l7 20 7-20h9L36 48h-8z" fill="#fff"/></svg>',
  ).toString("base64");

export const planScenarios: Record<string, ScenarioHandler> = {
  /** Adds the edge-case subscriptions to an account (the demo account unless `email` is given). */
  "plans-edge-cases": (sandbox, params) => {
    const account = accountOf(sandbox, params);
    const subs = edgeSubscriptions(sandbox.state.now());
    account.subscriptions = account.subscriptions.filter((s) => !subs.some((e) => e.subscription_id === s.subscription_id));
    account.subscriptions.push(...subs);
    return { email: account.email, added: subs.map((s) => s.subscription_id) };
  },
  /** Sets the portal's logo: `url`, else a built-in image. */
  "portal-logo": (sandbox, params) => {
    const url = typeof params.url === "string" ? params.url : SANDBOX_LOGO_URL;
    sandbox.state.portalConfig.logo_light_url = url;
    return { logo_light_url: url };
  },
  /**
   * Sets what is left of a subscription's window: `remainingPercent` (0-100) of the 5-hour window, or
   * of the week with `window: "weekly"`; `subscriptionId`, else the account's first. 0 spends it.
   */
  "quota-window": (sandbox, params) => {
    const sub = subscriptionOf(sandbox, params);
    const percent = params.remainingPercent;
    if (typeof percent !== "number" || !Number.isFinite(percent) || percent < 0 || percent > 100) {
      throw new HttpError(400, 40027, "remainingPercent 必须是 0 到 100 之间的数");
    }
    const used = (quota: unknown) => Math.round(Number(quota) * (1 - percent / 100) * 1e6) / 1e6;
    if (params.window === "weekly") {
      if (typeof sub.weekly_quota_usd !== "number") throw new HttpError(400, 40028, "该套餐没有周额度");
      sub.weekly_consumed_usd = used(sub.weekly_quota_usd);
    } else {
      if (typeof sub.window_quota_usd !== "number" || sub.window_quota_usd <= 0) throw new HttpError(400, 40028, "该套餐没有 5 小时额度");
      sub.consumed_usd = used(sub.window_quota_usd);
      if (!sub.window_resets_at) sub.window_resets_at = new Date(sandbox.state.now() + 5 * 3_600_000).toISOString();
    }
    return { subscription_id: sub.subscription_id, window: params.window === "weekly" ? "weekly" : "5h", remainingPercent: percent };
  },
  /** Ends a subscription's current 5-hour window now (its use is released at the next read). */
  "quota-window-reset": (sandbox, params) => {
    const sub = subscriptionOf(sandbox, params);
    sub.window_resets_at = new Date(sandbox.state.now() - 1).toISOString();
    return { subscription_id: sub.subscription_id };
  },
  /** Makes a subscription end in `days` days (a minute short of them). */
  "plan-ending": (sandbox, params) => {
    const sub = subscriptionOf(sandbox, params);
    const days = params.days;
    if (typeof days !== "number" || !Number.isFinite(days) || days <= 0 || days > 365) throw new HttpError(400, 40029, "days 必须是 1 到 365 之间的天数");
    sub.expires_at = new Date(sandbox.state.now() + days * DAY_MS - 60_000).toISOString();
    return { subscription_id: sub.subscription_id, expires_at: sub.expires_at };
  },
  /** Sets an account's wallet balance (`balance`, dollars with at most two decimals). */
  "wallet-balance": (sandbox, params) => {
    const account = accountOf(sandbox, params);
    const balance = params.balance;
    if (typeof balance !== "number" || !Number.isFinite(balance) || balance < 0 || Math.round(balance * 100) / 100 !== balance) {
      throw new HttpError(400, 40026, "balance 必须是不小于 0 的金额，最多两位小数");
    }
    account.balance = balance;
    return { email: account.email, balance };
  },
};
