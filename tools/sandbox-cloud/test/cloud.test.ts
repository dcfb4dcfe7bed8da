import { connect } from "node:net";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Sandbox } from "../src/server.js";
import { DEMO_EMAIL, DEMO_PASSWORD, DEMO_TOKEN, call, startTestSandbox } from "./helpers.js";

let sb: Sandbox;
const api = (path: string, opts: Parameters<typeof call>[2] = {}) => call(sb.apiUrl, path, opts);
const demo = (path: string, opts: Parameters<typeof call>[2] = {}) => api(path, { token: DEMO_TOKEN, ...opts });

beforeAll(async () => {
  sb = await startTestSandbox();
});
afterAll(async () => {
  await sb.close();
});
beforeEach(() => sb.reset());

async function register(email = `user${Math.random().toString(36).slice(2, 8)}@example.test`) {
  const r = await api("/api/v1/auth/register", { body: { email, password: "secret-123" } });
  expect(r.status).toBe(200);
  return r.body.data.token as string;
}

async function subscription(id: string, token = DEMO_TOKEN) {
  const r = await api("/api/v1/user/subscriptions", { token });
  return (r.body.data as any[]).find((s) => s.subscription_id === id);
}

describe("accounts (endpoints 1-3)", () => {
  it("registers, signs in and answers the current user with the issued tokens", async () => {
    const reg = await api("/api/v1/auth/register", { body: { email: "  New.User@Example.test ", password: "secret-123" } });
    expect(reg.status).toBe(200);
    expect(reg.body).toMatchObject({ code: 0, data: { user: { email: "new.user@example.test", balance: 0 } } });
    const me = await api("/api/v1/user/me", { token: reg.body.data.token });
    expect(me.body.data).toEqual(reg.body.data.user);

    const login = await api("/api/v1/auth/login", { body: { email: "new.user@example.test", password: "secret-123" } });
    expect(login.body.data.token).toMatch(/^sbx_/);
    expect(login.body.data.token).not.toBe(reg.body.data.token);

    const demoLogin = await api("/api/v1/auth/login", { body: { email: DEMO_EMAIL, password: DEMO_PASSWORD } });
    expect(demoLogin.body.data.user).toEqual({ id: "usr_demo_0001", email: DEMO_EMAIL, balance: 128.5 });
  });

  it.each([
    ["duplicate e-mail", { email: DEMO_EMAIL, password: "secret-123" }, 409, 40901],
    ["short password", { email: "a@b.test", password: "12345" }, 400, 40007],
    ["not an e-mail", { email: "nobody", password: "secret-123" }, 400, 40006],
    ["missing password", { email: "a@b.test" }, 400, 40003],
  ])("refuses registration: %s", async (_name, body, status, code) => {
    const r = await api("/api/v1/auth/register", { body });
    expect(r.status).toBe(status);
    expect(r.body).toMatchObject({ code, data: null });
    expect(r.body.message).toBeTruthy();
  });

  it("answers a wrong password with 401 and the service's message", async () => {
    const r = await api("/api/v1/auth/login", { body: { email: DEMO_EMAIL, password: "wrong-password" } });
    expect(r.status).toBe(401);
    expect(r.body.message).toBe("邮箱或密码错误");
  });

  it.each([
    ["no token", null],
    ["an unknown token", "sbx_not_issued"],
  ])("answers 401 with the envelope for %s", async (_name, token) => {
    for (const path of ["/api/v1/user/me", "/api/v1/user/subscriptions", "/api/v1/user/transactions", "/api/v1/user/analytics?range=today&tz_offset=0", "/api/v1/user/requests"]) {
      const r = await api(path, { token });
      expect(r.status, path).toBe(401);
      expect(r.body.code, path).toBe(401);
      expect(typeof r.body.message).toBe("string");
    }
  });

  it("forgets issued tokens on reset but keeps the fixture's static token", async () => {
    const token = await register();
    sb.reset();
    expect((await api("/api/v1/user/me", { token })).status).toBe(401);
    expect((await demo("/api/v1/user/me")).status).toBe(200);
  });
});

describe("subscriptions and plans (endpoints 4-7)", () => {
  it("lists the demo subscriptions: month, week, day, image and expired, with quota figures", async () => {
    const r = await demo("/api/v1/user/subscriptions");
    const subs = r.body.data as any[];
    expect(subs.map((s) => s.subscription_id)).toEqual(["sub_demo_month", "sub_demo_week", "sub_demo_day", "sub_demo_image", "sub_demo_expired"]);
    const month = subs[0];
    expect(month).toMatchObject({ status: "ACTIVE", consumed_usd: 2, window_quota_usd: 8, remaining_usd: 6, remaining_percent: 75, quota_utilization_percent: 25, consumed_tokens: 5_000_000 });
    expect(month.reset_countdown_seconds).toBeGreaterThan(3 * 3600);
    expect(month.weekly_reset_countdown_seconds).toBeGreaterThan(4 * 86400);
    expect(subs[1]).toMatchObject({ weekly_quota_usd: 50, cycle_quota_usd: 40, cycle_consumed_usd: 30 });
    expect(subs[2]).toMatchObject({ remaining_percent: 100, reset_countdown_seconds: 0 });
    expect(subs[3]).toMatchObject({ modality: "image", credits_quota: 2000, credits_used: 137, credits_remaining: 1863 });
    expect(subs[4].status).toBe("EXPIRED");
    expect(Date.parse(subs[4].expires_at)).toBeLessThan(Date.now());
    for (const s of subs) expect(s.api_key).toMatch(/^sk-vn-/);
  });

  it("lists the public plans with the fields the store reads", async () => {
    const r = await api("/api/v1/plans");
    const plans = r.body.data as any[];
    expect(plans.map((p) => p.id)).toEqual(expect.arrayContaining(["plan_day_pass", "plan_week_pro", "plan_std_4h", "plan_geek_unlimited", "plan_image_2000"]));
    for (const p of plans) {
      expect(typeof p.name).toBe("string");
      expect(typeof p.price).toBe("number");
      expect(Array.isArray(p.features)).toBe(true);
    }
  });

  it("grants the trial plan free once, then charges it, and refuses an empty wallet", async () => {
    const token = await register();
    const first = await api("/api/v1/user/subscriptions", { token, body: { plan_id: "plan_day_pass" } });
    expect(first.status).toBe(200);
    expect(first.body.data.balance).toBe(0);
    const subs = (await api("/api/v1/user/subscriptions", { token })).body.data;
    expect(subs).toHaveLength(1);
    expect(subs[0]).toMatchObject({ plan_id: "plan_day_pass", status: "ACTIVE", window_quota_usd: 4 });

    const second = await api("/api/v1/user/subscriptions", { token, body: { plan_id: "plan_std_4h" } });
    expect(second.status).toBe(402);
    expect(second.body.code).toBe(40201);
  });

  it("buys a plan from the demo wallet, extending the running one of the same plan", async () => {
    const before = await subscription("sub_demo_week");
    const r = await demo("/api/v1/user/subscriptions", { body: { plan_id: "plan_week_pro" } });
    expect(r.body.data).toMatchObject({ subscription_id: "sub_demo_week", balance: 113.6 });
    const after = await subscription("sub_demo_week");
    expect(Date.parse(after.expires_at) - Date.parse(before.expires_at)).toBe(7 * 86_400_000);
    const ledger = await demo("/api/v1/user/transactions?orderType=BALANCE_SUBSCRIBE");
    expect(ledger.body.data.transactions[0]).toMatchObject({ nominal_amount_usd: 14.9, plan_name: "PRO 攻坚周卡" });

    const missing = await demo("/api/v1/user/subscriptions", { body: { plan_id: "plan_nope" } });
    expect(missing.status).toBe(404);
    const noField = await demo("/api/v1/user/subscriptions", { body: {} });
    expect(noField.status).toBe(400);
  });

  it("resets a plan's API key", async () => {
    const r = await demo("/api/v1/user/subscriptions/reset-key", { body: { subscription_id: "sub_demo_day" } });
    expect(r.body.data.new_api_key).toMatch(/^sk-vn-[0-9a-f]{32}$/);
    expect((await subscription("sub_demo_day")).api_key).toBe(r.body.data.new_api_key);
    const other = await demo("/api/v1/user/subscriptions/reset-key", { body: { subscription_id: "sub_of_someone_else" } });
    expect(other.status).toBe(404);
  });
});

describe("codes, refills and renewals (endpoints 8-10)", () => {
  it("credits the wallet with a wallet code once", async () => {
    const r = await demo("/api/v1/user/redeem", { body: { code: "usd-demo-0050-aaaa" } });
    expect(r.body.data).toMatchObject({ type: "BALANCE", face_value_usd: 50, new_balance: 178.5 });
    const again = await demo("/api/v1/user/redeem", { body: { code: "USD-DEMO-0050-AAAA" } });
    expect(again.status).toBe(409);
    expect((await demo("/api/v1/user/me")).body.data.balance).toBe(178.5);
  });

  it("opens a plan with a plan code", async () => {
    const token = await register();
    const r = await api("/api/v1/user/redeem", { token, body: { code: "HX-IMG0-DEMO-0001" } });
    expect(r.body.data).toMatchObject({ type: "PLAN", plan_name: "GPT-Image 生图套餐" });
    const subs = (await api("/api/v1/user/subscriptions", { token })).body.data;
    expect(subs[0]).toMatchObject({ modality: "image", credits_quota: 2000, credits_remaining: 2000 });
  });

  it.each([
    ["an unknown code", "NOPE-0000", 400, 40010],
    ["a used code", "USD-USED-0000-0000", 409, 40011],
    ["a renewal code", "RN-WEEK-DEMO-0001", 400, 40012],
    ["a blank code", "   ", 400, 40003],
  ])("refuses %s", async (_name, code, status, envelopeCode) => {
    const r = await demo("/api/v1/user/redeem", { body: { code } });
    expect(r.status).toBe(status);
    expect(r.body.code).toBe(envelopeCode);
  });

  it("refills the 5-hour window from the wallet", async () => {
    const r = await demo("/api/v1/user/subscriptions/reset-quota", { body: { subscription_id: "sub_demo_month", quota_type: "5h", custom_cost: 0.5 } });
    expect(r.status).toBe(200);
    expect(r.body.data).toMatchObject({ balance: 128, new_balance: 128 });
    expect(r.body.data.message).toContain("5小时限额");
    expect(await subscription("sub_demo_month")).toMatchObject({ consumed_usd: 0, remaining_percent: 100, reset_countdown_seconds: 0 });
    const monthly = await demo("/api/v1/user/subscriptions/reset-quota", { body: { subscription_id: "sub_demo_month", quota_type: "month", custom_cost: 7.9 } });
    expect(monthly.body.data.balance).toBe(120.1);
    expect((await subscription("sub_demo_month")).cycle_consumed_usd).toBe(0);
  });

  it.each([
    ["an unknown quota type", { subscription_id: "sub_demo_month", quota_type: "year", custom_cost: 1 }, 400],
    ["a cost above the full price", { subscription_id: "sub_demo_month", quota_type: "5h", custom_cost: 2.5 }, 400],
    ["a negative cost", { subscription_id: "sub_demo_month", quota_type: "5h", custom_cost: -1 }, 400],
    ["a cost that is not a number", { subscription_id: "sub_demo_month", quota_type: "5h", custom_cost: "free" }, 400],
    ["a monthly refill of a week plan", { subscription_id: "sub_demo_week", quota_type: "month", custom_cost: 1 }, 400],
    ["an expired plan", { subscription_id: "sub_demo_expired", quota_type: "5h", custom_cost: 1 }, 400],
    ["an unknown plan", { subscription_id: "sub_x", quota_type: "5h", custom_cost: 1 }, 404],
  ])("refuses a refill with %s", async (_name, body, status) => {
    const r = await demo("/api/v1/user/subscriptions/reset-quota", { body });
    expect(r.status).toBe(status);
    expect((await demo("/api/v1/user/me")).body.data.balance).toBe(128.5);
  });

  it("renews by the plan's period, from now for an expired plan", async () => {
    const week = await subscription("sub_demo_week");
    const r = await demo("/api/v1/user/subscriptions/renew", { body: { subscription_id: "sub_demo_week", code: " rn-week-demo-0001 " } });
    expect(r.body.data.added_days).toBe(7);
    expect(Date.parse(r.body.data.new_expires_at) - Date.parse(week.expires_at)).toBe(7 * 86_400_000);
    expect(r.body.message).toContain("7");

    const expired = await demo("/api/v1/user/subscriptions/renew", { body: { subscription_id: "sub_demo_expired", code: "RN-TEST-REUS-0001" } });
    expect(Date.parse(expired.body.data.new_expires_at)).toBeGreaterThan(Date.now() + 6.9 * 86_400_000);
    expect((await subscription("sub_demo_expired")).status).toBe("ACTIVE");

    const wallet = await demo("/api/v1/user/subscriptions/renew", { body: { subscription_id: "sub_demo_day", code: "USD-DEMO-0010-BBBB" } });
    expect(wallet.status).toBe(400);
    const wrongPlan = await demo("/api/v1/user/subscriptions/renew", { body: { subscription_id: "sub_demo_day", code: "HX-WEEK-DEMO-0001" } });
    expect(wrongPlan.status).toBe(400);
  });
});

describe("ledger and statistics (endpoints 11-13)", () => {
  it("answers the whole ledger with every order type, metrics and total", async () => {
    const r = await demo("/api/v1/user/transactions");
    const { transactions, metrics, total } = r.body.data;
    expect(total).toBe(transactions.length);
    const types = new Set(transactions.map((t: any) => t.order_type));
    for (const t of ["RECHARGE_BALANCE", "REDEEM_BALANCE", "BALANCE_SUBSCRIBE", "DIRECT_SUBSCRIBE", "VOUCHER_SUBSCRIBE", "QUOTA_RESET"]) expect(types.has(t), t).toBe(true);
    expect(transactions.some((t: any) => t.status === "REFUNDED")).toBe(true);
    const times = transactions.map((t: any) => Date.parse(t.created_at));
    expect([...times].sort((a, b) => b - a)).toEqual(times);
    expect(Object.keys(metrics).sort()).toEqual(["totalDirectExpensesUsd", "totalExpensesUsd", "totalOrdersCount", "totalRechargeUsd", "totalRedeemCount"]);
  });

  it("filters the ledger by type, keyword, dates and pages", async () => {
    const byType = (await demo("/api/v1/user/transactions?orderType=REDEEM_BALANCE")).body.data;
    expect(byType.transactions.map((t: any) => t.order_type)).toEqual(["REDEEM_BALANCE"]);
    const byKeyword = (await demo("/api/v1/user/transactions?keyword=usd-7qxm")).body.data;
    expect(byKeyword.total).toBe(1);
    const today = new Date().toISOString().slice(0, 10);
    const byDate = (await demo(`/api/v1/user/transactions?startDate=${today}&endDate=${today}`)).body.data;
    for (const t of byDate.transactions) expect(t.created_at.slice(0, 10)).toBe(today);
    const page = (await demo("/api/v1/user/transactions?page=2&pageSize=3")).body.data;
    expect(page.transactions).toHaveLength(3);
    expect(page.total).toBe(10);
    expect((await demo("/api/v1/user/transactions?startDate=yesterday")).status).toBe(400);
  });

  it("answers statistics for each range with a 24-hour trend", async () => {
    let previous = -1;
    for (const range of ["today", "3d", "7d", "30d"]) {
      const r = await demo(`/api/v1/user/analytics?range=${range}&tz_offset=480`);
      const { kpi, hourlyTrend } = r.body.data;
      expect(hourlyTrend).toHaveLength(24);
      expect(hourlyTrend[0].hour).toBe("00:00");
      expect(hourlyTrend[23].hour).toBe("23:00");
      expect(hourlyTrend.reduce((n: number, p: any) => n + p.requests, 0)).toBe(kpi.totalRequests);
      expect(kpi.totalTokens).toBe(kpi.tokensDetail.input + kpi.tokensDetail.output);
      expect(kpi.requestsDetail.success + kpi.requestsDetail.failed + kpi.requestsDetail.cancelled).toBe(kpi.totalRequests);
      expect(kpi.totalRequests).toBeGreaterThanOrEqual(previous);
      previous = kpi.totalRequests;
    }
    expect(previous).toBeGreaterThan(100);
  });

  it("answers zero statistics for an account without traffic", async () => {
    const token = await register();
    const { kpi } = (await api("/api/v1/user/analytics?range=7d&tz_offset=-300", { token })).body.data;
    expect(kpi).toMatchObject({ totalRequests: 0, successRatePercent: 100, averageLatencyMs: 0 });
  });

  it.each(["range=week&tz_offset=0", "range=today&tz_offset=abc", "range=today&tz_offset=900"])("refuses analytics query %s", async (query) => {
    expect((await demo(`/api/v1/user/analytics?${query}`)).status).toBe(400);
  });

  it("answers the last 24 hours of request logs, newest first, by plan tier", async () => {
    const r = await demo("/api/v1/user/requests?page=1&pageSize=50&planTier=all");
    const { logs, total } = r.body.data;
    expect(logs.length).toBe(Math.min(50, total));
    expect(logs[0]).toMatchObject({ planName: "PLUS 旗舰月卡", model: "gpt-6-sol", statusCode: 200, isStream: true, inputTokens: 18230, cachedTokens: 12800 });
    for (const key of ["id", "timestamp", "createdAt", "time", "date", "planTier", "outputTokens", "totalTokens", "cacheHitRate", "latencyMs", "statusText"]) expect(logs[0]).toHaveProperty(key);
    expect(logs.some((l: any) => l.statusCode === 429)).toBe(true);
    for (const l of logs) expect(l.timestamp).toBeGreaterThan(Date.now() - 86_400_000);
    const weekly = (await demo("/api/v1/user/requests?page=1&pageSize=50&planTier=WEEK_PRO")).body.data;
    expect(weekly.logs.every((l: any) => l.planTier === "WEEK_PRO")).toBe(true);
    expect((await demo("/api/v1/user/requests?page=0&pageSize=50&planTier=all")).status).toBe(400);
    expect((await demo("/api/v1/user/requests?page=1&pageSize=5000&planTier=all")).status).toBe(400);
  });
});

describe("client endpoints (14-19)", () => {
  it("lists notices for guests and marks them read per account", async () => {
    const guest = (await api("/api/v1/client/notifications")).body.data.notifications as any[];
    expect(guest).toHaveLength(4);
    expect(guest.filter((n) => n.popup)).toHaveLength(2);
    expect(guest.every((n) => n.is_read === false && typeof n.created_at === "number")).toBe(true);
    const staleToken = await api("/api/v1/client/notifications", { token: "sbx_stale" });
    expect(staleToken.status).toBe(200);

    const mine = (await demo("/api/v1/client/notifications")).body.data.notifications as any[];
    expect(mine.find((n) => n.id === "notif_activity_double11").is_read).toBe(true);
    await demo("/api/v1/client/notifications", { body: { id: "notif_maint_20261216" } });
    const after = (await demo("/api/v1/client/notifications")).body.data.notifications as any[];
    expect(after.filter((n) => !n.is_read).map((n) => n.id)).toEqual(["notif_feature_image", "notif_release_1026"]);
    await demo("/api/v1/client/notifications", { body: { all: true } });
    expect((await demo("/api/v1/client/notifications")).body.data.unread_count).toBe(0);
  });

  it.each([
    ["without a token", null, { id: "notif_maint_20261216" }, 401],
    ["for an unknown notice", DEMO_TOKEN, { id: "notif_nope" }, 404],
    ["without id or all", DEMO_TOKEN, { all: false }, 400],
  ])("refuses a read mark %s", async (_name, token, body, status) => {
    expect((await api("/api/v1/client/notifications", { token, body })).status).toBe(status);
  });

  it("takes a heartbeat without body, signed in or not", async () => {
    const r = await api("/api/v1/client/heartbeat", { method: "POST", headers: { "X-Client-Version": "DesktopClient-v1.0", "Content-Type": "application/json" } });
    expect(r.body).toMatchObject({ code: 0, data: { online: true } });
    await demo("/api/v1/client/heartbeat", { method: "POST" });
    expect(sb.state.heartbeats.map((h) => [h.clientVersion, h.accountId])).toEqual([
      ["DesktopClient-v1.0", null],
      [null, "usr_demo_0001"],
    ]);
  });

  it("answers exchange rates and the portal configuration pointing at the gateway", async () => {
    const rates = (await api("/api/v1/exchange-rates")).body.data.rates as any[];
    expect(rates.find((r) => r.code === "CNY")).toMatchObject({ symbol: "¥", is_enabled: true });
    const portal = (await api(`/api/v1/portal/config?_t=${Date.now()}`)).body.data;
    expect(portal.brand_name).toBe("Vornic AI");
    expect(portal.api_base_url).toBe(`${sb.gatewayUrl}/v1`);
    expect(Object.keys(portal.contacts).sort()).toEqual(["email", "live_chat", "qq_group", "qq_number", "telegram", "telegram_group", "wechat_group", "wechat_id"]);
    const qr = await fetch(portal.support_wechat_qr);
    expect(qr.headers.get("content-type")).toBe("image/png");
    expect(Buffer.from(await qr.arrayBuffer()).subarray(1, 4).toString()).toBe("PNG");
  });

  it("answers the version record with a downloadable installer", async () => {
    const r = await api("/api/client/app-version?current_version=v1.0.26&platform=windows");
    const v = r.body.data;
    expect(v).toMatchObject({ hasUpdate: true, latestVersion: "v1.0.27", currentVersion: "v1.0.26", forceUpdate: false });
    const file = await fetch(v.downloadUrl);
    expect(file.status).toBe(200);
    expect(Number(file.headers.get("content-length"))).toBe(v.fileSizeBytes);
    expect((await file.arrayBuffer()).byteLength).toBe(v.fileSizeBytes);
    for (const current of ["v1.0.27", "V1.0.27", "1.0.30"]) {
      expect((await api(`/api/client/app-version?current_version=${current}&platform=linux`)).body.data.hasUpdate, current).toBe(false);
    }
    expect((await api("/api/client/app-version?current_version=v1.0.26&platform=amiga")).status).toBe(400);
    expect((await api("/api/client/app-version?platform=windows")).status).toBe(400);
  });
});

describe("sandbox controls", () => {
  it("tops up a wallet, which then pays for a plan and shows in the ledger", async () => {
    const email = "topup@example.test";
    const token = (await api("/api/v1/auth/register", { body: { email, password: "secret-123" } })).body.data.token;
    const r = await api("/__sandbox/top-up", { body: { email, amount_usd: 60 } });
    expect(r.body.data.balance).toBe(60);
    expect((await api("/api/v1/user/subscriptions", { token, body: { plan_id: "plan_std_4h" } })).status).toBe(200);
    expect((await api("/api/v1/user/me", { token })).body.data.balance).toBe(11);
    const types = (await api("/api/v1/user/transactions", { token })).body.data.transactions.map((t: any) => t.order_type);
    expect(types).toEqual(["BALANCE_SUBSCRIBE", "RECHARGE_BALANCE"]);
    expect((await api("/__sandbox/top-up", { body: { email, amount_usd: -5 } })).status).toBe(400);
    expect((await api("/__sandbox/top-up", { body: { email: "nobody@example.test", amount_usd: 5 } })).status).toBe(404);
  });

  it("restores the seed on reset", async () => {
    await demo("/api/v1/user/redeem", { body: { code: "USD-DEMO-0050-AAAA" } });
    expect((await api("/__sandbox/reset", { method: "POST" })).status).toBe(200);
    expect((await demo("/api/v1/user/me")).body.data.balance).toBe(128.5);
    expect((await demo("/api/v1/user/redeem", { body: { code: "USD-DEMO-0050-AAAA" } })).status).toBe(200);
  });
});

describe("bad requests", () => {
  it.each([
    ["malformed JSON", "/api/v1/auth/login", { method: "POST", body: "{not json" }, 400, 40001],
    ["a JSON array body", "/api/v1/auth/login", { method: "POST", body: "[1,2]" }, 400, 40001],
    ["an unknown API path", "/api/v1/nothing/here", {}, 404, 40400],
    ["an unknown path", "/favicon.ico", {}, 404, 40400],
    ["a wrong method", "/api/v1/auth/login", { method: "GET" }, 405, 40500],
    ["a DELETE on an API path", "/api/v1/user/me", { method: "DELETE", token: DEMO_TOKEN }, 405, 40500],
  ] as const)("answers %s with the envelope's error", async (_name, path, opts, status, code) => {
    const r = await api(path, opts as Parameters<typeof call>[2]);
    expect(r.status).toBe(status);
    expect(r.body).toMatchObject({ code, data: null });
    expect(r.body.message.length).toBeGreaterThan(0);
    expect(r.headers.get("access-control-allow-origin")).toBe("*");
  });

  it("names the allowed methods on 405", async () => {
    const r = await api("/api/v1/user/subscriptions", { method: "DELETE", token: DEMO_TOKEN });
    expect(r.headers.get("allow")).toBe("GET, POST, OPTIONS");
  });

  it("refuses an oversized body with 413 and keeps serving", async () => {
    const r = await api("/api/v1/auth/login", { body: { email: DEMO_EMAIL, password: "x".repeat(200_000) } });
    expect(r.status).toBe(413);
    expect(r.body.code).toBe(41300);
    expect((await api("/api/v1/plans")).status).toBe(200);
  });

  it("answers CORS preflights for another origin", async () => {
    const res = await fetch(`${sb.apiUrl}/api/v1/user/redeem`, {
      method: "OPTIONS",
      headers: { Origin: "vornic://localhost", "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": "authorization,content-type", "Access-Control-Request-Private-Network": "true" },
    });
    expect(res.status).toBe(204);
    expect(res.headers.get("access-control-allow-origin")).toBe("*");
    expect(res.headers.get("access-control-allow-headers")).toMatch(/Authorization/);
    expect(res.headers.get("access-control-allow-headers")).toMatch(/X-Client-Version/);
    expect(res.headers.get("access-control-allow-methods")).toMatch(/POST/);
    expect(res.headers.get("access-control-allow-private-network")).toBe("true");
  });

  it.each([
    ["a bad escape in a download name", "/downloads/%E0%A4", {}, 400],
    ["a number as code", "/api/v1/user/redeem", { body: { code: 123 }, token: DEMO_TOKEN }, 400],
    ["a JSON null body", "/api/v1/user/redeem", { method: "POST", body: "null", token: DEMO_TOKEN }, 400],
    ["an object as e-mail", "/api/v1/auth/login", { body: { email: { a: 1 }, password: "x" } }, 400],
    ["a page size that is not a number", "/api/v1/user/transactions?pageSize=abc", { token: DEMO_TOKEN }, 400],
    ["an unknown installer", "/downloads/other.exe", {}, 404],
  ] as const)("answers %s without failing", async (_name, path, opts, status) => {
    const r = await api(path, opts as Parameters<typeof call>[2]);
    expect(r.status).toBe(status);
    expect(r.body.code).toBeGreaterThan(0);
  });

  it("answers a malformed HTTP request with 400 and keeps serving", async () => {
    const port = Number(new URL(sb.apiUrl).port);
    const answer = await new Promise<string>((resolve, reject) => {
      const socket = connect(port, "127.0.0.1", () => socket.write("NOT HTTP AT ALL\r\n\r\n"));
      let data = "";
      socket.on("data", (d) => (data += d));
      socket.on("end", () => resolve(data));
      socket.on("error", reject);
    });
    expect(answer).toMatch(/^HTTP\/1\.1 400/);
    expect((await api("/api/v1/plans")).status).toBe(200);
  });
});
