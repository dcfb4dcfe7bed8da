// Scenarios for the local proxy gateway's tests: a paced stream, so that a test can tell events
// that arrive one by one from events that arrive together at the end; and a plan key whose quota
// is spent, answered with the service's quota errors until its window ends.
import { badRequest } from "../http.js";
import type { ScenarioHandler } from "./index.js";

export const gatewayScenarios: Array<[string, ScenarioHandler]> = [
  [
    "gateway-stream-delay",
    (sandbox, params) => {
      const ms = typeof params.ms === "number" && Number.isFinite(params.ms) ? Math.min(Math.max(params.ms, 0), 5000) : 0;
      sandbox.state.settings.gatewayStreamDelayMs = ms;
      return { gatewayStreamDelayMs: ms };
    },
  ],
  [
    // {key, window?: "5h" | "week" | "month" | "credits" | "balance", seconds?: number}
    // 5h/week/month/credits answer 429 with the codes 42900/42902/42903/42901; balance answers
    // 402 with 40200; each with Retry-After. seconds 0 lifts the block.
    "gateway-quota",
    (sandbox, params) => {
      const key = typeof params.key === "string" ? params.key : "";
      if (!key) throw badRequest("gateway-quota needs the plan key");
      const window = typeof params.window === "string" ? params.window : "5h";
      const kinds: Record<string, { status: number; code: number; message: string }> = {
        "5h": { status: 429, code: 42900, message: "5小时滑动窗口额度已用完，请等待恢复或重置额度" },
        credits: { status: 429, code: 42901, message: "生图点数已用完" },
        week: { status: 429, code: 42902, message: "本周额度已用完" },
        month: { status: 429, code: 42903, message: "本月额度已用完" },
        balance: { status: 402, code: 40200, message: "额度不足，请续费或充值" },
      };
      const kind = kinds[window];
      if (!kind) throw badRequest(`gateway-quota: unknown window ${window}`);
      const seconds = typeof params.seconds === "number" && Number.isFinite(params.seconds) ? Math.min(Math.max(params.seconds, 0), 7 * 86400) : 5 * 3600;
      if (seconds === 0) {
        sandbox.state.gatewayQuotaBlocks.delete(key);
        return { key, blocked: false };
      }
      const until = sandbox.state.now() + seconds * 1000;
      sandbox.state.gatewayQuotaBlocks.set(key, { ...kind, until });
      return { key, blocked: true, status: kind.status, code: kind.code, until: new Date(until).toISOString() };
    },
  ],
];
