// Starts the two servers: the cloud API (with static extras and the sandbox controls) and the gateway.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { CLOUD_ENDPOINTS, handleCloud, type CloudContext } from "./cloud.js";
import { DEFAULT_FIXTURE, loadFixture, type Fixture } from "./fixture.js";
import { RequestRecorder, handleGateway, type GatewayContext } from "./gateway.js";
import { HttpError, answerPreflight, applyCors, decodeSegment, readJsonObject, requireNumber, requireString, sendError, sendOk } from "./http.js";
import { qrLikePng } from "./png.js";
import { findScenario, scenarioNames } from "./scenarios/index.js";
import { handleAccountExtras, resetAccountExtras } from "./scenarios/account-extras.js";
import { SandboxState } from "./state.js";

export interface SandboxOptions {
  host?: string;
  /** API port; 0 picks a free one. */
  apiPort?: number;
  /** Gateway port; 0 picks a free one. */
  gatewayPort?: number;
  fixturePath?: string;
  /** Largest accepted body of a cloud API request, in bytes. */
  apiBodyLimit?: number;
  /** Largest accepted body of a gateway request, in bytes (agent conversations can be large). */
  gatewayBodyLimit?: number;
  /** Log one line per request to the console. */
  verbose?: boolean;
  clock?: () => number;
}

export interface Sandbox {
  apiUrl: string;
  gatewayUrl: string;
  state: SandboxState;
  recorder: RequestRecorder;
  /** Restores the seeded state and forgets the recorded gateway requests. */
  reset(): void;
  close(): Promise<void>;
}

export const DEFAULT_API_BODY_LIMIT = 64 * 1024;
export const DEFAULT_GATEWAY_BODY_LIMIT = 16 * 1024 * 1024;

function listen(server: Server, port: number, host: string): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve((server.address() as AddressInfo).port);
    });
  });
}

function close(server: Server): Promise<void> {
  return new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
}

const LEGAL_PAGES: Record<string, string> = {
  terms: "用户服务协议 (沙箱示例文本)",
  privacy: "隐私政策 (沙箱示例文本)",
};

/** A harmless stand-in installer: a text header followed by filler up to the advertised size. */
function installerBytes(name: string, size: number): Buffer {
  const buf = Buffer.alloc(size, 0x2e);
  buf.write(`Vornic AI sandbox installer placeholder: ${name}\n`, 0, "utf8");
  return buf;
}

async function handleControl(req: IncomingMessage, res: ServerResponse, url: URL, sandbox: Sandbox): Promise<boolean> {
  const path = url.pathname.replace(/\/+$/, "");
  if (!path.startsWith("/__sandbox")) return false;
  const method = req.method ?? "GET";
  const wrongMethod = (allow: string) => new HttpError(405, 40500, `不支持的请求方法 ${method}`, { Allow: allow });
  switch (path) {
    case "/__sandbox/requests":
      if (method === "GET") sendOk(res, { requests: sandbox.recorder.list() });
      else if (method === "DELETE") {
        sandbox.recorder.clear();
        sendOk(res, { requests: [] });
      } else throw wrongMethod("GET, DELETE, OPTIONS");
      return true;
    case "/__sandbox/reset":
      if (method !== "POST") throw wrongMethod("POST, OPTIONS");
      await readJsonObject(req, DEFAULT_API_BODY_LIMIT);
      sandbox.reset();
      sendOk(res, { reset: true });
      return true;
    case "/__sandbox/top-up": {
      if (method !== "POST") throw wrongMethod("POST, OPTIONS");
      const b = await readJsonObject(req, DEFAULT_API_BODY_LIMIT);
      const email = requireString(b, "email", { trim: true, max: 254 }).toLowerCase();
      const account = sandbox.state.accounts.find((a) => a.email === email);
      if (!account) throw new HttpError(404, 40405, `账户不存在: ${email}`);
      const via = typeof b.method === "string" && b.method.trim() ? b.method.trim().slice(0, 32) : "沙箱充值";
      sendOk(res, sandbox.state.topUp(account, requireNumber(b, "amount_usd"), via));
      return true;
    }
    case "/__sandbox/scenario": {
      if (method === "GET") {
        sendOk(res, { scenarios: scenarioNames() });
        return true;
      }
      if (method !== "POST") throw wrongMethod("GET, POST, OPTIONS");
      const b = await readJsonObject(req, DEFAULT_API_BODY_LIMIT);
      const name = requireString(b, "name", { trim: true, max: 64 });
      const handler = findScenario(name);
      if (!handler) throw new HttpError(404, 40406, `场景不存在: ${name}`);
      const params = b.params && typeof b.params === "object" && !Array.isArray(b.params) ? (b.params as Record<string, unknown>) : {};
      sendOk(res, { name, result: (await handler(sandbox, params)) ?? null });
      return true;
    }
    case "/__sandbox/state": {
      if (method !== "GET") throw wrongMethod("GET, OPTIONS");
      const s = sandbox.state;
      sendOk(res, {
        apiUrl: sandbox.apiUrl,
        gatewayUrl: sandbox.gatewayUrl,
        accounts: s.accounts.map((a) => ({ id: a.id, email: a.email, balance: a.balance, subscriptions: a.subscriptions.length, orders: a.orders.length })),
        heartbeats: s.heartbeats.length,
        lastHeartbeat: s.heartbeats.at(-1) ?? null,
        endpoints: CLOUD_ENDPOINTS,
      });
      return true;
    }
    default:
      throw new HttpError(404, 40400, `沙箱控制接口不存在: ${path}`);
  }
}

function handleStatic(req: IncomingMessage, res: ServerResponse, url: URL, sandbox: Sandbox): boolean {
  if (req.method !== "GET" && req.method !== "HEAD") return false;
  const send = (type: string, body: Buffer, extra: Record<string, string> = {}) => {
    res.statusCode = 200;
    res.setHeader("Content-Type", type);
    res.setHeader("Content-Length", body.length);
    for (const [k, v] of Object.entries(extra)) res.setHeader(k, v);
    res.end(req.method === "HEAD" ? undefined : body);
  };
  const qr = /^\/assets\/qr\/([a-z0-9-]{1,40})\.png$/.exec(url.pathname);
  if (qr) {
    send("image/png", qrLikePng(qr[1]!), { "Cache-Control": "max-age=3600" });
    return true;
  }
  const legal = /^\/legal\/(terms|privacy)$/.exec(url.pathname);
  if (legal) {
    const title = LEGAL_PAGES[legal[1]!]!;
    send("text/html; charset=utf-8", Buffer.from(`<!doctype html><meta charset="utf-8"><title>${title}</title><h1>${title}</h1><p>Vornic AI sandbox.</p>`));
    return true;
  }
  const download = /^\/downloads\/([^/]{1,120})$/.exec(url.pathname);
  if (download) {
    const name = decodeSegment(download[1]!);
    if (!Object.values(sandbox.state.appVersion.files).includes(name)) return false;
    send("application/octet-stream", installerBytes(name, sandbox.state.appVersion.installerSizeBytes), {
      "Content-Disposition": `attachment; filename="${name.replace(/"/g, "")}"`,
    });
    return true;
  }
  return false;
}

/** Starts the cloud API and the gateway; both share one state and one request record. */
export async function startSandbox(options: SandboxOptions = {}): Promise<Sandbox> {
  const host = options.host ?? "127.0.0.1";
  const fixturePath = options.fixturePath ?? DEFAULT_FIXTURE;
  const clock = options.clock ?? Date.now;
  const apiServer = createServer();
  const gatewayServer = createServer();
  const apiPort = await listen(apiServer, options.apiPort ?? 8787, host);
  let gatewayPort: number;
  try {
    gatewayPort = await listen(gatewayServer, options.gatewayPort ?? 8788, host);
  } catch (err) {
    await close(apiServer);
    throw err;
  }
  const urlHost = host.includes(":") ? `[${host}]` : host === "0.0.0.0" ? "127.0.0.1" : host;
  const apiUrl = `http://${urlHost}:${apiPort}`;
  const gatewayUrl = `http://${urlHost}:${gatewayPort}`;
  const readFixture = (): Fixture => loadFixture(fixturePath, clock(), { api: apiUrl, gateway: gatewayUrl });

  const state = new SandboxState(readFixture(), clock);
  const recorder = new RequestRecorder();
  const sandbox: Sandbox = {
    apiUrl,
    gatewayUrl,
    state,
    recorder,
    reset() {
      state.seed(readFixture());
      recorder.clear();
      resetAccountExtras(sandbox);
    },
    async close() {
      await Promise.all([close(apiServer), close(gatewayServer)]);
    },
  };
  const cloudCtx: CloudContext = { state, apiOrigin: () => apiUrl, bodyLimit: options.apiBodyLimit ?? DEFAULT_API_BODY_LIMIT };
  const gatewayCtx: GatewayContext = { state, recorder, bodyLimit: options.gatewayBodyLimit ?? DEFAULT_GATEWAY_BODY_LIMIT };

  const serve = (kind: "api" | "gateway") => async (req: IncomingMessage, res: ServerResponse) => {
    const started = Date.now();
    if (options.verbose) res.on("finish", () => console.log(`[${kind}] ${req.method} ${req.url} -> ${res.statusCode} (${Date.now() - started} ms)`));
    try {
      if (req.method === "OPTIONS") {
        answerPreflight(req, res);
        return;
      }
      applyCors(req, res);
      let url: URL;
      try {
        url = new URL(req.url ?? "/", "http://sandbox.invalid");
      } catch {
        throw new HttpError(400, 40000, "请求地址无效");
      }
      if (await handleControl(req, res, url, sandbox)) return;
      if (kind === "gateway") {
        await handleGateway(req, res, url, gatewayCtx, false);
        return;
      }
      if (await handleAccountExtras(req, res, url, sandbox)) return;
      if (await handleCloud(req, res, url, cloudCtx)) return;
      if (await handleGateway(req, res, url, gatewayCtx, true)) return;
      if (handleStatic(req, res, url, sandbox)) return;
      throw new HttpError(404, 40400, `接口不存在: ${url.pathname}`);
    } catch (err) {
      sendError(res, err);
    }
  };
  apiServer.on("request", serve("api"));
  gatewayServer.on("request", serve("gateway"));
  for (const server of [apiServer, gatewayServer]) {
    // A client that sends garbage gets a 400 instead of a dropped connection.
    server.on("clientError", (_err, socket) => {
      if (socket.writable) socket.end("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      else socket.destroy();
    });
  }
  return sandbox;
}
