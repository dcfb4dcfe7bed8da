import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Sandbox } from "../src/server.js";
import { DEMO_TOKEN, call, startTestSandbox } from "./helpers.js";

let sandbox: Sandbox;
beforeAll(async () => {
  sandbox = await startTestSandbox();
});
afterAll(() => sandbox.close());
beforeEach(() => call(sandbox.apiUrl, "/__sandbox/reset", { body: {} }));

const scenario = (name: string, params: Record<string, unknown> = {}) => call(sandbox.apiUrl, "/__sandbox/scenario", { body: { name, params } });
const version = () => call(sandbox.apiUrl, "/api/client/app-version?current_version=v1.0.26&platform=windows");

describe("scenarios of the account views", () => {
  it("adds a third pop-up and an emergency notice, gone after a reset", async () => {
    await scenario("notice-third-popup");
    await scenario("notice-emergency");
    const list = (await call(sandbox.apiUrl, "/api/v1/client/notifications", { token: DEMO_TOKEN })).body.data.notifications;
    expect(list.filter((n: { popup: boolean }) => n.popup).length).toBeGreaterThanOrEqual(4);
    expect(list.some((n: { type: string }) => n.type === "emergency")).toBe(true);
    await call(sandbox.apiUrl, "/__sandbox/reset", { body: {} });
    const after = (await call(sandbox.apiUrl, "/api/v1/client/notifications", { token: DEMO_TOKEN })).body.data.notifications;
    expect(after.some((n: { type: string }) => n.type === "emergency")).toBe(false);
  });

  it("announces a forced update and a latest version differing only by V", async () => {
    await scenario("update-forced");
    expect((await version()).body.data).toMatchObject({ hasUpdate: true, forceUpdate: true });
    await scenario("update-differs-only-by-v");
    expect((await version()).body.data).toMatchObject({ hasUpdate: true, latestVersion: "V1.0.26" });
    await call(sandbox.apiUrl, "/__sandbox/reset", { body: {} });
    expect((await version()).body.data).toMatchObject({ latestVersion: "v1.0.27", forceUpdate: false });
  });

  it("serves downloads slowly, without a length, or failing, and logs an aborted one", async () => {
    const url = (await version()).body.data.downloadUrl as string;
    const path = new URL(url).pathname;
    await scenario("download-mode", { mode: "fail", status: 503 });
    expect((await fetch(sandbox.apiUrl + path)).status).toBe(503);

    await scenario("download-mode", { mode: "lengthless", bytesPerSecond: 1024 * 1024 });
    const whole = await fetch(sandbox.apiUrl + path);
    expect(whole.headers.get("content-length")).toBeNull();
    expect((await whole.arrayBuffer()).byteLength).toBe(262144);

    await scenario("download-mode", { mode: "slow", bytesPerSecond: 20 * 1024 });
    const ctrl = new AbortController();
    const slow = await fetch(sandbox.apiUrl + path, { signal: ctrl.signal });
    expect(slow.headers.get("content-length")).toBe("262144");
    const reader = slow.body!.getReader();
    await reader.read();
    ctrl.abort();
    await new Promise((r) => setTimeout(r, 300));
    const log = (await scenario("download-log")).body.data.result.downloads;
    expect(log.at(-1)).toMatchObject({ mode: "slow", aborted: true, completed: false });
    expect(log.at(-1).bytesSent).toBeLessThan(262144);
  });

  it("injects per-path faults: status, empty body, delay; and clears them", async () => {
    await scenario("fault", { path: "/api/v1/plans", status: 502 });
    expect((await call(sandbox.apiUrl, "/api/v1/plans")).status).toBe(502);
    await scenario("fault", { path: "/api/v1/portal/config", emptyBody: true });
    const empty = await call(sandbox.apiUrl, "/api/v1/portal/config");
    expect([empty.status, empty.text]).toEqual([200, ""]);
    await scenario("fault", { path: "/api/v1/exchange-rates", delayMs: 250 });
    const started = Date.now();
    expect((await call(sandbox.apiUrl, "/api/v1/exchange-rates")).body.code).toBe(0);
    expect(Date.now() - started).toBeGreaterThanOrEqual(240);
    await scenario("fault-clear");
    expect((await call(sandbox.apiUrl, "/api/v1/plans")).status).toBe(200);
    expect((await scenario("fault", { path: "/__sandbox/reset", status: 500 })).status).toBe(400);
  });

  it("enables live chat with a local stand-in page that shows the externalUserId", async () => {
    await scenario("live-chat");
    const portal = (await call(sandbox.apiUrl, "/api/v1/portal/config")).body.data;
    const address = portal.contacts.live_chat.imx_standalone_url as string;
    expect(portal.contacts.live_chat.enabled).toBe(true);
    const page = await fetch(address + "&externalUserId=usr_1#externalUserId=usr_1");
    expect(page.headers.get("content-type")).toContain("text/html");
    expect(await page.text()).toContain('getElementById("query").textContent');
  });
});
