// The page's own cloud client (ui/src/api) against a running sandbox: the same request routine,
// endpoint functions and record mapping the page uses, in Node with an in-memory local storage.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import {
  MemoryStorage,
  UNAUTHORIZED_EVENT,
  configureHosts,
  fetchAnalytics,
  fetchAppVersion,
  fetchCurrentUser,
  fetchExchangeRates,
  fetchLedger,
  fetchNotifications,
  fetchPortalConfig,
  fetchPublicPlans,
  fetchRequestLogs,
  fetchSubscriptions,
  getToken,
  getUserAnalytics,
  grantSubscription,
  login,
  markNotificationsRead,
  redeemCode,
  register,
  renewSubscription,
  resetHostSettings,
  resetSubscriptionKey,
  resetSubscriptionQuota,
  saveToken,
  sendHeartbeat,
  setStorage,
  toPlan,
  toStorePlan,
} from "../../../ui/src/api/index";
import type { Sandbox } from "../src/server.js";
import { DEMO_EMAIL, DEMO_PASSWORD, startTestSandbox } from "./helpers.js";

let sb: Sandbox;
let storage: MemoryStorage;
let events: EventTarget;

beforeAll(async () => {
  sb = await startTestSandbox();
  // The page dispatches its sign-out event on the window; Node's global object is no event target.
  events = new EventTarget();
  vi.stubGlobal("dispatchEvent", (e: Event) => events.dispatchEvent(e));
});

afterAll(async () => {
  vi.unstubAllGlobals();
  setStorage(undefined);
  resetHostSettings();
  await sb.close();
});

beforeEach(() => {
  sb.reset();
  storage = new MemoryStorage();
  setStorage(storage);
  // Only the sandbox: no fixed base, no fallback hosts.
  configureHosts({ apiBase: "", hubApiBase: "", primaryApiHost: sb.apiUrl, hubHost: "", serviceDomain: "sandbox.invalid", defaultGatewayUrl: `${sb.gatewayUrl}/v1` });
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe("the page's cloud client against the sandbox", () => {
  it("signs in, keeps the token and reads the account, its plans and the store", async () => {
    const answer = await login(`  ${DEMO_EMAIL} `, DEMO_PASSWORD);
    expect(answer.user).toMatchObject({ email: DEMO_EMAIL, balance: 128.5 });
    expect(getToken()).toBe(answer.token);

    expect(await fetchCurrentUser()).toMatchObject({ id: "usr_demo_0001", balance: 128.5 });

    const subs = (await fetchSubscriptions()) ?? [];
    const plans = subs.map((s, i) => toPlan(s, i === 0, DEMO_EMAIL));
    const month = plans.find((p) => p.id === "sub_demo_month")!;
    expect(month.sliding5hQuota.percent).toBe(75);
    expect(month.weeklyQuota).toBeTruthy();
    expect(month.monthlyQuota).toBeTruthy();
    expect(plans.find((p) => p.id === "sub_demo_week")!.weeklyQuota!.remainingUsd).toBe(10);
    expect(plans.find((p) => p.id === "sub_demo_image")!.modality).toBe("image");
    const expired = plans.find((p) => p.id === "sub_demo_expired")!;
    expect(expired).toMatchObject({ status: "EXPIRED", isExpired: true, expireDaysLeft: 0 });

    const offers = ((await fetchPublicPlans()) ?? []).map(toStorePlan);
    expect(offers.find((o) => o.id === "plan_week_pro")).toMatchObject({ periodType: "week", price: "$14.90" });
    expect(offers.find((o) => o.id === "plan_geek_unlimited")!.tier).toBe("UNLIMITED");
  });

  it("registers a new account and runs the account actions", async () => {
    await register("page.client@example.test", "secret-123");
    expect(getToken()).toMatch(/^sbx_/);
    await grantSubscription("plan_day_pass");
    const [trial] = (await fetchSubscriptions()) ?? [];
    expect(trial).toMatchObject({ plan_id: "plan_day_pass" });
    const id = String(trial!.subscription_id);

    expect(await redeemCode("  USD-DEMO-0010-BBBB ")).toMatchObject({ type: "BALANCE", face_value_usd: 10, new_balance: 10 });
    const key = await resetSubscriptionKey(id);
    expect(key?.new_api_key).toMatch(/^sk-vn-/);
    expect(await resetSubscriptionQuota(id, "5h", 0.5)).toMatchObject({ balance: 9.5 });
    expect(await renewSubscription(id, "RN-DAY0-DEMO-0001")).toMatchObject({ added_days: 1 });

    const ledger = await fetchLedger(undefined);
    expect(ledger.rows.map((r) => r.type)).toEqual(["PLAN_PURCHASE", "PLAN_PURCHASE", "REDEEM_CODE", "PLAN_PURCHASE"]);
    expect(ledger.rows[2]!.amount).toBe(10);
    expect(ledger.total).toBe(4);
  });

  it("shows the service's messages for refused actions", async () => {
    await login(DEMO_EMAIL, DEMO_PASSWORD);
    await expect(redeemCode("NOPE-NOPE")).rejects.toThrow("卡密无效或已被使用，请核对后再试。");
    await expect(resetSubscriptionQuota("sub_demo_expired", "5h", 1)).rejects.toThrow("套餐已过期，无法重置额度，请先续费");
    await expect(login(DEMO_EMAIL, "wrong-password")).rejects.toThrow("邮箱或密码错误");
    // A refused sign-in is exempt from the sign-out rule: the earlier token stays.
    expect(getToken()).toMatch(/^sbx_/);
  });

  it("signs out on a 401 from an account endpoint, but not from the notices", async () => {
    const heard = vi.fn();
    events.addEventListener(UNAUTHORIZED_EVENT, heard);
    saveToken("sbx_expired_elsewhere");
    const notices = await fetchNotifications();
    expect(notices?.notifications).toHaveLength(4);
    await expect(markNotificationsRead({ id: "notif_maint_20261216" })).rejects.toThrow("登录状态已失效，请重新登录");
    expect(getToken()).toBe("sbx_expired_elsewhere");
    expect(heard).not.toHaveBeenCalled();

    await expect(fetchCurrentUser()).rejects.toThrow("登录状态已失效，请重新登录");
    expect(getToken()).toBeNull();
    expect(heard).toHaveBeenCalledTimes(1);
    events.removeEventListener(UNAUTHORIZED_EVENT, heard);
  });

  it("reads statistics, request logs, notices, rates, portal and version, and sends the heartbeat", async () => {
    await login(DEMO_EMAIL, DEMO_PASSWORD);
    const stats = await getUserAnalytics("7d");
    expect(stats.hourlyTrend).toHaveLength(24);
    expect(stats.kpi.totalRequests).toBeGreaterThan(0);
    expect((await fetchAnalytics("today", 480))?.hourlyTrend).toHaveLength(24);
    const logs = await fetchRequestLogs();
    expect(logs?.logs?.length).toBeGreaterThan(0);

    await markNotificationsRead({ all: true });
    expect((await fetchNotifications())?.notifications?.every((n) => n.is_read)).toBe(true);
    await sendHeartbeat();
    expect(sb.state.heartbeats.at(-1)).toMatchObject({ clientVersion: "DesktopClient-v1.0", accountId: "usr_demo_0001" });

    expect((await fetchExchangeRates())?.rates?.find((r) => r.code === "CNY")?.rate).toBeGreaterThan(1);
    expect((await fetchPortalConfig())?.api_base_url).toBe(`${sb.gatewayUrl}/v1`);
    expect(await fetchAppVersion("v1.0.26", "windows")).toMatchObject({ hasUpdate: true, latestVersion: "v1.0.27" });
  });
});
