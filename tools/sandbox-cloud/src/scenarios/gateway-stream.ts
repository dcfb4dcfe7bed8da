// Scenarios for the local proxy gateway's tests: a paced stream, so that a test can tell events
// that arrive one by one from events that arrive together at the end.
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
];
