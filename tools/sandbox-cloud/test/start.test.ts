import { spawn } from "node:child_process";
import { describe, expect, it } from "vitest";
import { parseDuration, resolveTimeText } from "../src/fixture.js";
import { compareVersions } from "../src/state.js";

describe("fixture times", () => {
  it.each([
    ["3h12m", 3 * 3600_000 + 12 * 60_000],
    ["-2d", -2 * 86_400_000],
    ["+1d-2h", 86_400_000 - 2 * 3600_000],
    ["45s", 45_000],
    ["3 hours", null],
    ["", null],
  ])("reads the duration %j", (text, ms) => {
    expect(parseDuration(text)).toBe(ms);
  });

  it("resolves relative times to ISO texts or milliseconds", () => {
    const now = Date.UTC(2026, 11, 15, 12, 0, 0);
    expect(resolveTimeText("@now+1d", now)).toBe("2026-12-16T12:00:00.000Z");
    expect(resolveTimeText("@ms:now-1h", now)).toBe(now - 3600_000);
    expect(resolveTimeText("@now", now)).toBe("2026-12-15T12:00:00.000Z");
    expect(resolveTimeText("now+1d", now)).toBeNull();
    expect(() => resolveTimeText("@now+soon", now)).toThrow(/bad relative time/);
  });
});

describe("version comparison", () => {
  it.each([
    ["v1.0.27", "v1.0.26", 1],
    ["v1.0.27", "V1.0.27", 0],
    ["1.0.9", "1.0.10", -1],
    ["v1.1", "v1.0.99", 1],
    ["v1.0", "v1.0.0", 0],
  ])("%s against %s", (a, b, sign) => {
    expect(compareVersions(a, b)).toBe(sign);
  });
});

describe("npm start", () => {
  it("starts both servers on the ports from the environment and stops cleanly on SIGTERM", async () => {
    const child = spawn(process.execPath, ["--import", "tsx", "src/main.ts"], {
      cwd: new URL("..", import.meta.url).pathname,
      env: { ...process.env, SANDBOX_PORT: "0", SANDBOX_GATEWAY_PORT: "0" },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.stderr.on("data", (d) => (out += d));
    const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
    try {
      await new Promise<void>((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no ready line:\n${out}`)), 15_000);
        child.stdout.on("data", () => {
          if (out.includes("sandbox-cloud ready")) {
            clearTimeout(timer);
            resolve();
          }
        });
        child.on("exit", () => reject(new Error(`exited early:\n${out}`)));
      });
      const api = /cloud API: (http:\/\/\S+)/.exec(out)![1]!;
      const gateway = /gateway: +(http:\/\/\S+)\/v1/.exec(out)![1]!;
      expect(api).not.toContain(":8787");
      const plans = await (await fetch(`${api}/api/v1/plans`)).json();
      expect(plans.code).toBe(0);
      const models = await fetch(`${gateway}/v1/models`, { headers: { Authorization: "Bearer k" } });
      expect(models.status).toBe(200);
    } finally {
      child.kill("SIGTERM");
    }
    expect(await exited).toBe(0);
  });

  it("refuses a port that is not a number", async () => {
    const child = spawn(process.execPath, ["--import", "tsx", "src/main.ts", "--port", "http"], {
      cwd: new URL("..", import.meta.url).pathname,
      stdio: ["ignore", "pipe", "pipe"],
    });
    let err = "";
    child.stderr.on("data", (d) => (err += d));
    const code = await new Promise<number | null>((resolve) => child.on("exit", (c) => resolve(c)));
    expect(code).toBe(2);
    expect(err).toContain("--port");
  });
});
