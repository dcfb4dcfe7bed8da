// The seed file: its shape, and the resolution of relative times and origin placeholders.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type WireRecord = Record<string, unknown>;

export interface LogEntrySeed {
  ago: string;
  subscription_id: string;
  model: string;
  inputTokens: number;
  outputTokens: number;
  cachedTokens?: number;
  reasoningTokens?: number;
  latencyMs: number;
  statusCode: number;
  statusText: string;
  isStream: boolean;
  streamUnfinished?: boolean;
}

export interface AccountSeed {
  id: string;
  email: string;
  password: string;
  balance: number;
  staticToken?: string;
  readNotificationIds?: string[];
  subscriptions: WireRecord[];
  orders: WireRecord[];
  requestLogs?: {
    generate?: { count: number; days: number; todayShare: number; seed: number };
    entries?: LogEntrySeed[];
  };
}

export interface RedeemCodeSeed {
  code: string;
  kind: "BALANCE" | "PLAN" | "RENEW";
  face_value_usd?: number;
  plan_id?: string;
  days?: number;
  reusable?: boolean;
  used?: boolean;
}

export interface Settings {
  newAccountBalance: number;
  trialPlanId: string;
  tokenPrefix: string;
  apiKeyPrefix: string;
  gatewayAcceptUnknownKeys: boolean;
  gatewayReplyText: string;
  /** Pause between two streamed events, in milliseconds (0 or absent: none); set by a scenario. */
  gatewayStreamDelayMs?: number;
  refillFullPriceUsd: Record<string, number>;
  renewDaysByPeriod: Record<"day" | "week" | "month", number>;
}

export interface AppVersionSeed {
  latestVersion: string;
  forceUpdate: boolean;
  changelog: string;
  installerSizeBytes: number;
  files: Record<string, string>;
}

export interface Fixture {
  settings: Settings;
  accounts: AccountSeed[];
  plans: WireRecord[];
  redeemCodes: RedeemCodeSeed[];
  notifications: WireRecord[];
  exchangeRates: WireRecord[];
  portalConfig: WireRecord;
  appVersion: AppVersionSeed;
  gatewayModels: string[];
}

export const DEFAULT_FIXTURE = join(dirname(fileURLToPath(import.meta.url)), "..", "fixtures", "seed.json");

const UNIT_MS: Record<string, number> = { d: 86_400_000, h: 3_600_000, m: 60_000, s: 1000 };

/**
 * Milliseconds of a duration text such as "3h12m", "-2d" or "+1d-2h" (a sign applies to the
 * following parts until the next sign). Returns null when the text is not a duration.
 */
export function parseDuration(text: string): number | null {
  if (!/^([+-]?\d+[dhms])+$/.test(text)) return null;
  let total = 0;
  let sign = 1;
  for (const [, s, n, unit] of text.matchAll(/([+-]?)(\d+)([dhms])/g)) {
    if (s === "-") sign = -1;
    else if (s === "+") sign = 1;
    total += sign * Number(n) * UNIT_MS[unit!]!;
  }
  return total;
}

/** "@now+3h" gives an ISO text, "@ms:now-2d" epoch milliseconds; anything else stays as it is. */
export function resolveTimeText(text: string, now: number): string | number | null {
  const match = /^@(ms:)?now(.*)$/.exec(text);
  if (!match) return null;
  const offset = match[2] === "" ? 0 : parseDuration(match[2]!);
  if (offset === null) throw new Error(`bad relative time in fixture: ${text}`);
  return match[1] ? now + offset : new Date(now + offset).toISOString();
}

export interface Origins {
  api: string;
  gateway: string;
}

function resolveValue(value: unknown, now: number, origins: Origins): unknown {
  if (typeof value === "string") {
    const time = resolveTimeText(value, now);
    if (time !== null) return time;
    return value.replaceAll("{api}", origins.api).replaceAll("{gateway}", origins.gateway);
  }
  if (Array.isArray(value)) return value.map((v) => resolveValue(v, now, origins));
  if (value && typeof value === "object") {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) {
      if (k === "$comment") continue;
      out[k] = resolveValue(v, now, origins);
    }
    return out;
  }
  return value;
}

/** Reads the seed file and resolves its relative times and origin placeholders. */
export function loadFixture(path: string, now: number, origins: Origins): Fixture {
  const raw = JSON.parse(readFileSync(path, "utf8")) as unknown;
  const fixture = resolveValue(raw, now, origins) as Fixture;
  for (const key of ["settings", "accounts", "plans", "redeemCodes", "notifications", "exchangeRates", "portalConfig", "appVersion"] as const) {
    if (fixture[key] === undefined) throw new Error(`fixture ${path} lacks "${key}"`);
  }
  fixture.gatewayModels ??= [];
  return fixture;
}
