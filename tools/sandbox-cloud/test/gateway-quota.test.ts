import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Sandbox } from "../src/server.js";
import { call, startTestSandbox } from "./helpers.js";

let sb: Sandbox;
const SPENT = "sk-vn-demo-key-0001";
const OTHER = "sk-vn-demo-key-0002";
const ask = (key: string) =>
  call(sb.gatewayUrl, "/v1/chat/completions", { token: key, body: { model: "gpt-6-sol", messages: [{ role: "user", content: "hi" }] } });
const scenario = (params: Record<string, unknown>) => call(sb.apiUrl, "/__sandbox/scenario", { body: { name: "gateway-quota", params } });

beforeAll(async () => {
  sb = await startTestSandbox();
});
afterAll(async () => {
  await sb.close();
});
beforeEach(() => sb.reset());

describe("gateway quota scenario", () => {
  it("refuses only the named plan key, with the window's status, code and Retry-After", async () => {
    const cases = [
      { window: "5h", status: 429, code: 42900 },
      { window: "week", status: 429, code: 42902 },
      { window: "month", status: 429, code: 42903 },
      { window: "credits", status: 429, code: 42901 },
      { window: "balance", status: 402, code: 40200 },
    ];
    for (const c of cases) {
      expect((await scenario({ key: SPENT, window: c.window, seconds: 120 })).status).toBe(200);
      const refused = await ask(SPENT);
      expect(refused.status, c.window).toBe(c.status);
      expect(refused.body.code).toBe(c.code);
      expect(refused.body.error.code).toBe(c.code);
      expect(Number(refused.headers.get("retry-after"))).toBeGreaterThan(100);
      expect(Number(refused.headers.get("retry-after"))).toBeLessThanOrEqual(120);
      expect((await ask(OTHER)).status).toBe(200);
    }
    const recorded = (await call(sb.apiUrl, "/__sandbox/requests")).body.data.requests as any[];
    expect(recorded.filter((r) => r.key === SPENT).map((r) => r.status)).toEqual([429, 429, 429, 429, 402]);
  });

  it("ends with its window, when lifted, and at a reset", async () => {
    await scenario({ key: SPENT, seconds: 1 });
    expect((await ask(SPENT)).status).toBe(429);
    await new Promise((done) => setTimeout(done, 1100));
    expect((await ask(SPENT)).status).toBe(200);

    await scenario({ key: SPENT, seconds: 600 });
    await scenario({ key: SPENT, seconds: 0 });
    expect((await ask(SPENT)).status).toBe(200);

    await scenario({ key: SPENT, seconds: 600 });
    sb.reset();
    expect((await ask(SPENT)).status).toBe(200);
  });

  it("refuses a call without a key or with an unknown window", async () => {
    expect((await scenario({ window: "5h" })).status).toBe(400);
    expect((await scenario({ key: SPENT, window: "decade" })).status).toBe(400);
  });
});
