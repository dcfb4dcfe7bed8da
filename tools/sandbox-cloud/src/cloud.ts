// The cloud API: the 19 endpoints of the relay service under the {code, message, data} envelope.
import type { IncomingMessage, ServerResponse } from "node:http";
import {
  HttpError,
  badRequest,
  bearerToken,
  queryInt,
  readJsonObject,
  requireId,
  requireNumber,
  requireString,
  sendOk,
  unauthorized,
} from "./http.js";
import { ANALYTICS_RANGES, type Account, type AnalyticsRange, type SandboxState } from "./state.js";

export interface CloudContext {
  state: SandboxState;
  /** The API origin as clients reach it, e.g. "http://127.0.0.1:8787". */
  apiOrigin: () => string;
  bodyLimit: number;
}

interface Call {
  req: IncomingMessage;
  res: ServerResponse;
  url: URL;
  ctx: CloudContext;
}

type Handler = (call: Call) => Promise<void> | void;

const SESSION_EXPIRED = "登录状态已失效，请重新登录";

function requireAccount({ req, ctx }: Call): Account {
  const token = bearerToken(req);
  if (!token) throw unauthorized("请先登录");
  const account = ctx.state.accountByToken(token);
  if (!account) throw unauthorized(SESSION_EXPIRED);
  return account;
}

/** The account of a valid token, or null for none or an unknown one (public endpoints). */
function optionalAccount({ req, ctx }: Call): Account | null {
  return ctx.state.accountByToken(bearerToken(req));
}

const body = (call: Call) => readJsonObject(call.req, call.ctx.bodyLimit);

const routes: Record<string, Partial<Record<"GET" | "POST", Handler>>> = {
  // 1, 2
  "/api/v1/auth/register": {
    POST: async (call) => {
      const b = await body(call);
      const email = requireString(b, "email", { trim: true, max: 254 });
      const password = requireString(b, "password", { max: 128 });
      sendOk(call.res, call.ctx.state.register(email, password), "注册成功");
    },
  },
  "/api/v1/auth/login": {
    POST: async (call) => {
      const b = await body(call);
      const email = requireString(b, "email", { trim: true, max: 254 });
      const password = requireString(b, "password", { max: 128 });
      sendOk(call.res, call.ctx.state.login(email, password), "登录成功");
    },
  },
  // 3
  "/api/v1/user/me": {
    GET: (call) => sendOk(call.res, call.ctx.state.userOf(requireAccount(call))),
  },
  // 4, 6
  "/api/v1/user/subscriptions": {
    GET: (call) => sendOk(call.res, call.ctx.state.subscriptionsOf(requireAccount(call))),
    POST: async (call) => {
      const account = requireAccount(call);
      const b = await body(call);
      sendOk(call.res, call.ctx.state.grantPlan(account, requireId(b, "plan_id")), "套餐开通成功");
    },
  },
  // 5
  "/api/v1/plans": {
    GET: (call) => sendOk(call.res, call.ctx.state.plans),
  },
  // 7
  "/api/v1/user/subscriptions/reset-key": {
    POST: async (call) => {
      const account = requireAccount(call);
      const b = await body(call);
      sendOk(call.res, call.ctx.state.resetKey(account, requireId(b, "subscription_id")), "API Key 已重置");
    },
  },
  // 8
  "/api/v1/user/redeem": {
    POST: async (call) => {
      const account = requireAccount(call);
      const b = await body(call);
      sendOk(call.res, call.ctx.state.redeem(account, requireString(b, "code", { trim: true, max: 64 })), "兑换成功");
    },
  },
  // 9
  "/api/v1/user/subscriptions/reset-quota": {
    POST: async (call) => {
      const account = requireAccount(call);
      const b = await body(call);
      const result = call.ctx.state.resetQuota(
        account,
        requireId(b, "subscription_id"),
        requireString(b, "quota_type", { trim: true, max: 16 }),
        requireNumber(b, "custom_cost"),
      );
      sendOk(call.res, result, result.message);
    },
  },
  // 10
  "/api/v1/user/subscriptions/renew": {
    POST: async (call) => {
      const account = requireAccount(call);
      const b = await body(call);
      const result = call.ctx.state.renew(account, requireId(b, "subscription_id"), requireString(b, "code", { trim: true, max: 64 }));
      sendOk(call.res, result, result.message);
    },
  },
  // 11
  "/api/v1/user/transactions": {
    GET: (call) => {
      const account = requireAccount(call);
      const q = call.url.searchParams;
      const opt = (name: string) => {
        const v = q.get(name);
        if (v !== null && v.length > 100) throw badRequest(`查询参数 ${name} 过长`, 40005);
        return v === null || v.trim() === "" ? undefined : v.trim();
      };
      const page = q.has("page") ? queryInt(q, "page", 1, 100_000) : undefined;
      const pageSize = queryInt(q, "pageSize", 20, 200);
      sendOk(
        call.res,
        call.ctx.state.transactions(account, {
          orderType: opt("orderType"),
          keyword: opt("keyword"),
          startDate: opt("startDate"),
          endDate: opt("endDate"),
          page,
          pageSize,
        }),
      );
    },
  },
  // 12
  "/api/v1/user/analytics": {
    GET: (call) => {
      const account = requireAccount(call);
      const q = call.url.searchParams;
      const range = q.get("range") ?? "today";
      if (!(ANALYTICS_RANGES as readonly string[]).includes(range)) throw badRequest("range 必须是 today、3d、7d 或 30d", 40005);
      const tzRaw = q.get("tz_offset") ?? "0";
      const tz = Number(tzRaw);
      if (!Number.isInteger(tz) || Math.abs(tz) > 14 * 60) throw badRequest("tz_offset 必须是 -840 到 840 之间的整数 (分钟)", 40005);
      sendOk(call.res, call.ctx.state.analytics(account, range as AnalyticsRange, tz));
    },
  },
  // 13
  "/api/v1/user/requests": {
    GET: (call) => {
      const account = requireAccount(call);
      const q = call.url.searchParams;
      const page = queryInt(q, "page", 1, 100_000);
      const pageSize = queryInt(q, "pageSize", 50, 200);
      const tier = (q.get("planTier") ?? "all").trim() || "all";
      if (tier.length > 32) throw badRequest("planTier 无效", 40005);
      sendOk(call.res, call.ctx.state.requestLogs(account, page, pageSize, tier));
    },
  },
  // 14, 15
  "/api/v1/client/notifications": {
    GET: (call) => sendOk(call.res, call.ctx.state.notificationsFor(optionalAccount(call))),
    POST: async (call) => {
      const account = requireAccount(call);
      const b = await body(call);
      if (b.all === true) {
        sendOk(call.res, call.ctx.state.markNotifications(account, null, true), "已全部标为已读");
        return;
      }
      sendOk(call.res, call.ctx.state.markNotifications(account, requireId(b, "id"), false), "已标为已读");
    },
  },
  // 16
  "/api/v1/client/heartbeat": {
    POST: async (call) => {
      await body(call); // no body is expected; a bad one is still refused
      const version = call.req.headers["x-client-version"];
      sendOk(call.res, call.ctx.state.heartbeat(optionalAccount(call), typeof version === "string" ? version.slice(0, 64) : null));
    },
  },
  // 17
  "/api/v1/exchange-rates": {
    GET: (call) => sendOk(call.res, { rates: call.ctx.state.exchangeRates, base: "USD", updated_at: new Date(call.ctx.state.now()).toISOString() }),
  },
  // 18
  "/api/v1/portal/config": {
    GET: (call) => sendOk(call.res, call.ctx.state.portalConfig),
  },
  // 19
  "/api/client/app-version": {
    GET: (call) => {
      const q = call.url.searchParams;
      const current = (q.get("current_version") ?? "").trim();
      if (!current || current.length > 32) throw badRequest("缺少或无效的 current_version", 40005);
      const platform = (q.get("platform") ?? "").trim();
      if (!["windows", "macos", "linux"].includes(platform)) throw badRequest("platform 必须是 windows、macos 或 linux", 40005);
      sendOk(call.res, call.ctx.state.appVersionRecord(current, platform, call.ctx.apiOrigin()));
    },
  },
};

/** Every API path with its methods, for the start-up banner and the tests. */
export const CLOUD_ENDPOINTS: { method: string; path: string }[] = Object.entries(routes).flatMap(([path, methods]) =>
  Object.keys(methods).map((method) => ({ method, path })),
);

/**
 * Handles a request when its path is an API path. Returns false for paths outside the API so the
 * caller can try other routes.
 */
export async function handleCloud(req: IncomingMessage, res: ServerResponse, url: URL, ctx: CloudContext): Promise<boolean> {
  const path = url.pathname.length > 1 ? url.pathname.replace(/\/+$/, "") : url.pathname;
  const methods = routes[path];
  if (!methods) {
    if (path.startsWith("/api/")) throw new HttpError(404, 40400, `接口不存在: ${path}`);
    return false;
  }
  const handler = methods[req.method as "GET" | "POST"];
  if (!handler) {
    const allow = [...Object.keys(methods), "OPTIONS"].join(", ");
    throw new HttpError(405, 40500, `不支持的请求方法 ${req.method} (允许: ${allow})`, { Allow: allow });
  }
  await handler({ req, res, url, ctx });
  return true;
}
