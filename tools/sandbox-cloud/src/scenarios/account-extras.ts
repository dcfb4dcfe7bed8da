// Scenarios of the ledger, statistics, notices, update and support views, and per-path fault
// injection. Besides changing the seeded state, some of them serve extra routes (download modes, the
// live-chat stand-in page) and answer chosen API paths with faults; `handleAccountExtras` is called by
// the server for every cloud request, and `resetAccountExtras` by the sandbox's reset.
import type { IncomingMessage, ServerResponse } from "node:http";
import { HttpError, sendJson } from "../http.js";
import type { Sandbox } from "../server.js";
import type { ScenarioHandler } from "./index.js";

export type DownloadMode = "normal" | "slow" | "lengthless" | "fail";

interface Fault {
  status?: number;
  delayMs?: number;
  emptyBody?: boolean;
  method?: string;
}

interface DownloadRecord {
  name: string;
  mode: DownloadMode;
  bytesSent: number;
  size: number;
  completed: boolean;
  aborted: boolean;
}

interface Extras {
  download: { mode: DownloadMode; bytesPerSecond: number; status: number };
  downloads: DownloadRecord[];
  versionOverride: { hasUpdate?: boolean } | null;
  faults: Map<string, Fault>;
}

const fresh = (): Extras => ({
  download: { mode: "normal", bytesPerSecond: 64 * 1024, status: 500 },
  downloads: [],
  versionOverride: null,
  faults: new Map(),
});

const extrasOf = new WeakMap<Sandbox, Extras>();
function extras(sandbox: Sandbox): Extras {
  let e = extrasOf.get(sandbox);
  if (!e) {
    e = fresh();
    extrasOf.set(sandbox, e);
  }
  return e;
}

export function resetAccountExtras(sandbox: Sandbox): void {
  extrasOf.set(sandbox, fresh());
}

const str = (v: unknown, field: string, max = 200): string => {
  if (typeof v !== "string" || v.trim() === "" || v.length > max) throw new HttpError(400, 40003, `参数 ${field} 无效`);
  return v.trim();
};
const int = (v: unknown, field: string, min: number, max: number, fallback?: number): number => {
  if (v === undefined && fallback !== undefined) return fallback;
  if (typeof v !== "number" || !Number.isInteger(v) || v < min || v > max) throw new HttpError(400, 40003, `参数 ${field} 必须是 ${min} 到 ${max} 之间的整数`);
  return v;
};

const pending: Array<[string, ScenarioHandler]> = [];
const add = (name: string, handler: ScenarioHandler) => void pending.push([name, handler]);

// --- notices -----------------------------------------------------------------------------------

function addNotice(sandbox: Sandbox, notice: Record<string, unknown>): unknown {
  const state = sandbox.state;
  state.notifications = state.notifications.filter((n) => n.id !== notice.id);
  state.notifications.push(notice);
  return { id: notice.id, total: state.notifications.length };
}

add("notice-third-popup", (sandbox) =>
  addNotice(sandbox, {
    id: "notif_popup_third",
    title: "Halvex 专线网关延迟优化完成",
    content: "新加坡与东京节点已完成扩容，晚高峰平均延迟下降约 35%。",
    type: "feature",
    priority: "normal",
    target_type: "all",
    popup: true,
    is_published: true,
    publisher_name: "",
    created_at: sandbox.state.now() - 30 * 60_000,
    updated_at: sandbox.state.now() - 30 * 60_000,
    read_count: 0,
  }),
);

add("notice-emergency", (sandbox) =>
  addNotice(sandbox, {
    id: "notif_emergency_upstream",
    title: "上游服务波动紧急告警",
    content: "部分上游模型出现间歇性 5xx 错误，已自动切换备用线路；若请求失败请稍后重试。",
    type: "emergency",
    priority: "high",
    target_type: "all",
    popup: true,
    is_published: true,
    publisher_name: "Vornic AI 运维中心",
    created_at: sandbox.state.now() - 5 * 60_000,
    updated_at: sandbox.state.now() - 5 * 60_000,
    read_count: 0,
  }),
);

// --- version and downloads ---------------------------------------------------------------------

/** {latestVersion?, forceUpdate?, hasUpdate?, installerSizeBytes?}: hasUpdate overrides the comparison. */
add("update-version", (sandbox, params) => {
  const v = sandbox.state.appVersion;
  if (params.latestVersion !== undefined) v.latestVersion = str(params.latestVersion, "latestVersion", 32);
  if (params.forceUpdate !== undefined) v.forceUpdate = params.forceUpdate === true;
  if (params.installerSizeBytes !== undefined) v.installerSizeBytes = int(params.installerSizeBytes, "installerSizeBytes", 1, 64 * 1024 * 1024);
  extras(sandbox).versionOverride = typeof params.hasUpdate === "boolean" ? { hasUpdate: params.hasUpdate } : null;
  return { ...v, override: extras(sandbox).versionOverride };
});

add("update-forced", (sandbox) => {
  sandbox.state.appVersion.forceUpdate = true;
  return { latestVersion: sandbox.state.appVersion.latestVersion, forceUpdate: true };
});

/** The current version again, with only an upper-case "V" differing, announced as an update. */
add("update-differs-only-by-v", (sandbox, params) => {
  const current = typeof params.currentVersion === "string" ? params.currentVersion : "v1.0.26";
  sandbox.state.appVersion.latestVersion = current.replace(/^v/, "V");
  extras(sandbox).versionOverride = { hasUpdate: true };
  return { latestVersion: sandbox.state.appVersion.latestVersion, hasUpdate: true };
});

/** {mode: normal|slow|lengthless|fail, bytesPerSecond?, status?}: how /downloads/ answers. */
add("download-mode", (sandbox, params) => {
  const modes: DownloadMode[] = ["normal", "slow", "lengthless", "fail"];
  const mode = str(params.mode, "mode", 16) as DownloadMode;
  if (!modes.includes(mode)) throw new HttpError(400, 40003, `mode 必须是 ${modes.join("、")}`);
  const e = extras(sandbox);
  e.download = {
    mode,
    bytesPerSecond: int(params.bytesPerSecond, "bytesPerSecond", 1024, 1024 * 1024 * 1024, 64 * 1024),
    status: int(params.status, "status", 400, 599, 500),
  };
  return e.download;
});

/** What the download route served: per request, the bytes sent and whether the client went away. */
add("download-log", (sandbox) => ({ downloads: extras(sandbox).downloads }));

// --- live chat ---------------------------------------------------------------------------------

add("live-chat", (sandbox, params) => {
  const contacts = (sandbox.state.portalConfig.contacts ?? {}) as Record<string, unknown>;
  const enabled = params.enabled !== false;
  contacts.live_chat = {
    enabled,
    imx_plugin_key: enabled ? "sbx_live_chat" : "",
    script_url: "",
    imx_standalone_url: enabled ? `${sandbox.apiUrl}/livechat/standalone?key=sbx_live_chat` : "",
  };
  sandbox.state.portalConfig.contacts = contacts;
  return contacts.live_chat;
});

const CHAT_PAGE = `<!doctype html><meta charset="utf-8"><title>Sandbox live chat</title>
<style>body{font:14px system-ui,sans-serif;margin:0;padding:24px;background:#f8fafc;color:#0f172a}
.card{background:#fff;border:1px solid #e2e8f0;border-radius:12px;padding:16px;max-width:520px}
code{background:#ede9fe;color:#5b21b6;padding:2px 6px;border-radius:6px}</style>
<div class="card"><h2>Sandbox live chat</h2>
<p>externalUserId (query): <code id="query"></code></p>
<p>externalUserId (fragment): <code id="fragment"></code></p></div>
<script>
const q = new URLSearchParams(location.search).get("externalUserId") || "";
const f = new URLSearchParams(location.hash.slice(1)).get("externalUserId") || "";
document.getElementById("query").textContent = q;
document.getElementById("fragment").textContent = f;
</script>`;

// --- faults ------------------------------------------------------------------------------------

const normPath = (p: string) => (p.length > 1 ? p.replace(/\/+$/, "") : p);

/** {path, status?, delayMs?, emptyBody?, method?}: the next requests to that path get the fault. */
add("fault", (sandbox, params) => {
  const path = normPath(str(params.path, "path"));
  if (!path.startsWith("/") || path.startsWith("/__sandbox")) throw new HttpError(400, 40003, "path 必须是以 / 开头的接口路径");
  const fault: Fault = {};
  if (params.status !== undefined) fault.status = int(params.status, "status", 100, 599);
  if (params.delayMs !== undefined) fault.delayMs = int(params.delayMs, "delayMs", 0, 60_000);
  if (params.emptyBody !== undefined) fault.emptyBody = params.emptyBody === true;
  if (params.method !== undefined) fault.method = str(params.method, "method", 8).toUpperCase();
  extras(sandbox).faults.set(path, fault);
  return { path, ...fault };
});

/** {path?}: clears one fault, or all of them. */
add("fault-clear", (sandbox, params) => {
  const faults = extras(sandbox).faults;
  if (typeof params.path === "string") faults.delete(normPath(params.path));
  else faults.clear();
  return { faults: [...faults.keys()] };
});

export function registerAccountScenarios(register: (name: string, handler: ScenarioHandler) => void): void {
  for (const [name, handler] of pending) register(name, handler);
}

// --- the server's hook -------------------------------------------------------------------------

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function installerBody(name: string, size: number): Buffer {
  const buf = Buffer.alloc(size, 0x2e);
  buf.write(`Vornic AI sandbox installer placeholder: ${name}\n`, 0, "utf8");
  return buf;
}

async function serveDownload(req: IncomingMessage, res: ServerResponse, name: string, sandbox: Sandbox): Promise<void> {
  const e = extras(sandbox);
  const { mode, bytesPerSecond, status } = e.download;
  const size = sandbox.state.appVersion.installerSizeBytes;
  const record: DownloadRecord = { name, mode, bytesSent: 0, size, completed: false, aborted: false };
  e.downloads.push(record);
  if (mode === "fail") {
    res.statusCode = status;
    res.setHeader("Content-Type", "text/plain; charset=utf-8");
    res.end("sandbox download failure");
    return;
  }
  const body = installerBody(name, size);
  res.statusCode = 200;
  res.setHeader("Content-Type", "application/octet-stream");
  res.setHeader("Cache-Control", "no-store");
  if (mode !== "lengthless") res.setHeader("Content-Length", String(size));
  if (req.method === "HEAD") {
    res.end();
    return;
  }
  let gone = false;
  res.on("close", () => {
    if (!record.completed) {
      gone = true;
      record.aborted = true;
    }
  });
  // Slow and length-less answers trickle: 10 slices a second at the configured rate.
  const trickle = mode === "slow" || mode === "lengthless";
  const slice = trickle ? Math.max(1, Math.floor(bytesPerSecond / 10)) : body.length;
  for (let at = 0; at < body.length && !gone; at += slice) {
    const part = body.subarray(at, Math.min(body.length, at + slice));
    res.write(part);
    record.bytesSent += part.length;
    if (trickle) await sleep(100);
  }
  if (gone) return;
  record.completed = true;
  res.end();
}

/**
 * Serves this area's extra routes and injected faults. Returns true when the request was answered;
 * a fault with only a delay waits and lets the normal routes answer.
 */
export async function handleAccountExtras(req: IncomingMessage, res: ServerResponse, url: URL, sandbox: Sandbox): Promise<boolean> {
  const e = extras(sandbox);
  const path = normPath(url.pathname);
  const fault = e.faults.get(path);
  if (fault && (!fault.method || fault.method === req.method)) {
    if (fault.delayMs) await sleep(fault.delayMs);
    if (fault.emptyBody) {
      res.statusCode = fault.status ?? 200;
      res.setHeader("Content-Length", "0");
      res.end();
      return true;
    }
    if (fault.status) {
      sendJson(res, fault.status, { code: fault.status * 100, message: `沙箱注入故障 (HTTP ${fault.status})`, data: null });
      return true;
    }
  }
  if (req.method !== "GET" && req.method !== "HEAD") return false;
  if (path === "/livechat/standalone") {
    res.statusCode = 200;
    res.setHeader("Content-Type", "text/html; charset=utf-8");
    res.end(req.method === "HEAD" ? undefined : CHAT_PAGE);
    return true;
  }
  const download = /^\/downloads\/([^/]{1,120})$/.exec(path);
  if (download && e.download.mode !== "normal") {
    let name: string;
    try {
      name = decodeURIComponent(download[1]!);
    } catch {
      return false;
    }
    if (!Object.values(sandbox.state.appVersion.files).includes(name)) return false;
    await serveDownload(req, res, name, sandbox);
    return true;
  }
  if (path === "/api/client/app-version" && e.versionOverride) {
    const q = url.searchParams;
    const current = (q.get("current_version") ?? "").trim();
    const platform = (q.get("platform") ?? "").trim();
    if (!current || !["windows", "macos", "linux"].includes(platform)) return false;
    const record = { ...sandbox.state.appVersionRecord(current, platform, sandbox.apiUrl), ...e.versionOverride };
    sendJson(res, 200, { code: 0, message: "success", data: record });
    return true;
  }
  return false;
}
