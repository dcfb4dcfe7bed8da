// Run-time scenario control: tests switch the sandbox into named states without editing the fixture
// or restarting. `POST /__sandbox/scenario` {name, params?} applies one; `GET /__sandbox/scenario`
// lists the names; `POST /__sandbox/reset` restores the seeded state (and clears what scenarios set).
import type { Sandbox } from "../server.js";

export type ScenarioHandler = (sandbox: Sandbox, params: Record<string, unknown>) => unknown;

const scenarios = new Map<string, ScenarioHandler>();

export function registerScenario(name: string, handler: ScenarioHandler): void {
  scenarios.set(name, handler);
}

export function scenarioNames(): string[] {
  return [...scenarios.keys()].sort();
}

export function findScenario(name: string): ScenarioHandler | undefined {
  return scenarios.get(name);
}

// Each area registers its scenarios in a module of its own, imported here for its side effect.
// -- plans, plan store, wallet --
import { planScenarios } from "./plans.js";
for (const [name, handler] of Object.entries(planScenarios)) registerScenario(name, handler);

// -- ledger, statistics, notices, update, support, faults --
// (registered by a call rather than a side-effect import: an import would run before the table above exists)
import { registerAccountScenarios } from "./account-extras.js";
registerAccountScenarios(registerScenario);

// -- local gateway --
import { gatewayScenarios } from "./gateway-stream.js";
for (const [name, handler] of gatewayScenarios) registerScenario(name, handler);

