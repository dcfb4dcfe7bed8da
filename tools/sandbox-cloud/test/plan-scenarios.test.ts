// The plan-area scenarios, driven through the control endpoint and read back through the page's own
// record mapping, as the plans view would see them.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { toPlan } from "../../../ui/src/api/mapping";
import type { Sandbox } from "../src/server.js";
import { call, DEMO_EMAIL, DEMO_TOKEN, startTestSandbox } from "./helpers.js";

let sandbox: Sandbox;
beforeAll(async () => {
  sandbox = await startTestSandbox();
});
afterAll(() => sandbox.close());
beforeEach(() => sandbox.reset());

const scenario = (name: string, params?: unknown) => call(sandbox.apiUrl, "/__sandbox/scenario", { body: { name, params } });

describe("plan scenarios", () => {
  it("are listed", async () => {
    const list = await call(sandbox.apiUrl, "/__sandbox/scenario");
    expect(list.body.data.scenarios).toEqual(expect.arrayContaining(["plans-edge-cases", "portal-logo", "wallet-balance"]));
  });

  it("plans-edge-cases adds the edge plans, which the page reads as the card rules expect", async () => {
    expect((await scenario("plans-edge-cases")).status).toBe(200);
    // applying twice does not duplicate them
    await scenario("plans-edge-cases");
    const subs = (await call(sandbox.apiUrl, "/api/v1/user/subscriptions", { token: DEMO_TOKEN })).body.data as Record<string, unknown>[];
    const plans = Object.fromEntries(subs.map((s) => [s.subscription_id as string, toPlan(s, false, DEMO_EMAIL)]));
    expect(subs.filter((s) => String(s.subscription_id).startsWith("sub_edge_"))).toHaveLength(4);
    expect(plans.sub_edge_forever!.expireDaysLeft).toBe(9999);
    expect(plans.sub_edge_week_spent!.weeklyQuota!.percent).toBe(0);
    expect(plans.sub_edge_week_spent!.periodType).toBe("week");
    expect(subs.find((s) => s.subscription_id === "sub_edge_small_pool")!.cycle_quota_usd).toBe(30);
    expect(subs.find((s) => s.subscription_id === "sub_edge_no_models")!.allowed_model_ids).toEqual([]);
    // a reset removes them again
    await call(sandbox.apiUrl, "/__sandbox/reset", { body: {} });
    const after = (await call(sandbox.apiUrl, "/api/v1/user/subscriptions", { token: DEMO_TOKEN })).body.data as Record<string, unknown>[];
    expect(after.some((s) => String(s.subscription_id).startsWith("sub_edge_"))).toBe(false);
  });

  it("portal-logo sets an image the portal configuration then carries", async () => {
    await scenario("portal-logo");
    const config = (await call(sandbox.apiUrl, "/api/v1/portal/config")).body.data;
    expect(config.logo_light_url).toMatch(/^data:image\/svg\+xml;base64,/);
    expect(Buffer.from(config.logo_light_url.split(",")[1], "base64").toString()).toContain("<svg");
    await scenario("portal-logo", { url: "https://example.invalid/logo.png" });
    expect((await call(sandbox.apiUrl, "/api/v1/portal/config")).body.data.logo_light_url).toBe("https://example.invalid/logo.png");
  });

  it("wallet-balance sets the balance the cloud then enforces", async () => {
    await scenario("wallet-balance", { balance: 1 });
    expect((await call(sandbox.apiUrl, "/api/v1/user/me", { token: DEMO_TOKEN })).body.data.balance).toBe(1);
    const buy = await call(sandbox.apiUrl, "/api/v1/user/subscriptions", { token: DEMO_TOKEN, body: { plan_id: "plan_week_pro" } });
    expect(buy.status).toBe(402);
  });

  it.each([
    [{ balance: -1 }, 400],
    [{ balance: 1.005 }, 400],
    [{ balance: "5" }, 400],
    [{ balance: 5, email: "nobody@vornic.local" }, 404],
  ])("wallet-balance refuses %o with %s", async (params, status) => {
    expect((await scenario("wallet-balance", params)).status).toBe(status);
  });

  it("quota-window, quota-window-reset and plan-ending move the demo plan's figures as the page reads them", async () => {
    const read = async () => {
      const subs = (await call(sandbox.apiUrl, "/api/v1/user/subscriptions", { token: DEMO_TOKEN })).body.data as Record<string, unknown>[];
      return toPlan(subs[0]!, true, DEMO_EMAIL, sandbox.state.now());
    };
    expect((await scenario("quota-window", { remainingPercent: 15 })).status).toBe(200);
    const low = await read();
    expect(low.sliding5hQuota.percent).toBe(15);
    expect(low.sliding5hQuota.windowResetsAt).toBeTruthy();
    await scenario("quota-window", { remainingPercent: 0 });
    expect((await read()).sliding5hQuota.percent).toBe(0);
    await scenario("quota-window-reset");
    expect((await read()).sliding5hQuota.percent).toBe(100);
    await scenario("quota-window", { remainingPercent: 10, window: "weekly" });
    expect((await read()).weeklyQuota?.percent).toBe(10);
    await scenario("plan-ending", { days: 1 });
    expect((await read()).expireDaysLeft).toBe(1);
    for (const bad of [{ remainingPercent: 120 }, { remainingPercent: "x" }, { remainingPercent: 5, subscriptionId: "nope" }]) {
      expect((await scenario("quota-window", bad)).status).toBeGreaterThanOrEqual(400);
    }
  });
});
