// Small HTTP helpers shared by the cloud API and the gateway: the response envelope, CORS,
// bounded JSON body reading and typed request errors.
import type { IncomingMessage, ServerResponse } from "node:http";

/** An error that becomes an envelope answer with the given HTTP status and envelope code. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly code: number,
    message: string,
    readonly headers: Record<string, string> = {},
  ) {
    super(message);
  }
}

export const badRequest = (message: string, code = 40000) => new HttpError(400, code, message);
export const unauthorized = (message: string) => new HttpError(401, 401, message);
export const notFound = (message: string, code = 40400) => new HttpError(404, code, message);

export interface Envelope {
  code: number;
  message: string;
  data: unknown;
  error?: { message: string; type?: string; code?: string | number };
}

const CORS_HEADERS: Record<string, string> = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Methods": "GET, POST, DELETE, OPTIONS",
  "Access-Control-Allow-Headers":
    "Authorization, Content-Type, X-Client-Version, X-Api-Key, Anthropic-Version, OpenAI-Beta, Accept",
  "Access-Control-Expose-Headers": "Content-Length, Content-Disposition",
  "Access-Control-Max-Age": "600",
};

/** CORS headers for every answer. Bearer tokens travel in a header, never in cookies, so "*" is enough. */
export function applyCors(req: IncomingMessage, res: ServerResponse): void {
  for (const [name, value] of Object.entries(CORS_HEADERS)) res.setHeader(name, value);
  // Pages served from a public origin calling a loopback server ask for this extra grant first.
  if (req.headers["access-control-request-private-network"] === "true") {
    res.setHeader("Access-Control-Allow-Private-Network", "true");
  }
}

/** Answers a CORS preflight. */
export function answerPreflight(req: IncomingMessage, res: ServerResponse): void {
  applyCors(req, res);
  res.statusCode = 204;
  res.setHeader("Content-Length", "0");
  res.end();
}

export function sendJson(res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}): void {
  if (res.headersSent) {
    res.end();
    return;
  }
  const text = JSON.stringify(body);
  res.statusCode = status;
  for (const [name, value] of Object.entries(headers)) res.setHeader(name, value);
  res.setHeader("Content-Type", "application/json; charset=utf-8");
  res.setHeader("Cache-Control", "no-store");
  res.setHeader("Content-Length", Buffer.byteLength(text));
  res.end(text);
}

export function sendOk(res: ServerResponse, data: unknown, message = "success"): void {
  const body: Envelope = { code: 0, message, data };
  sendJson(res, 200, body);
}

export function sendError(res: ServerResponse, err: unknown, extraError?: Envelope["error"]): void {
  const e = err instanceof HttpError ? err : new HttpError(500, 50000, "服务器内部错误");
  if (!(err instanceof HttpError)) console.error("[sandbox] unexpected failure:", err);
  const body: Envelope = { code: e.code, message: e.message, data: null };
  if (extraError) body.error = extraError;
  sendJson(res, e.status, body, e.headers);
}

/** Reads the whole body, refusing more than `limit` bytes with 413 (the rest is drained, not kept). */
export function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const declared = Number(req.headers["content-length"]);
    if (Number.isFinite(declared) && declared > limit) {
      req.resume();
      reject(tooLarge(limit));
      return;
    }
    const chunks: Buffer[] = [];
    let size = 0;
    let overflow = false;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (overflow) return;
      if (size > limit) {
        overflow = true;
        chunks.length = 0;
        reject(tooLarge(limit));
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => {
      if (!overflow) resolve(Buffer.concat(chunks));
    });
    req.on("error", (err) => {
      if (!overflow) reject(new HttpError(400, 40002, `读取请求体失败: ${err.message}`));
    });
  });
}

function tooLarge(limit: number): HttpError {
  return new HttpError(413, 41300, `请求体过大 (上限 ${limit} 字节)`, { Connection: "close" });
}

/** Reads a JSON object body. An empty body counts as `{}`; anything but an object is refused. */
export async function readJsonObject(req: IncomingMessage, limit: number): Promise<Record<string, unknown>> {
  const raw = await readBody(req, limit);
  const text = raw.toString("utf8").trim();
  if (text === "") return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw badRequest("请求体不是合法的 JSON", 40001);
  }
  if (parsed === null || typeof parsed !== "object" || Array.isArray(parsed)) {
    throw badRequest("请求体必须是 JSON 对象", 40001);
  }
  return parsed as Record<string, unknown>;
}

/** Percent-decodes a path segment; a malformed escape is a bad request, not a failure. */
export function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    throw badRequest("请求地址包含无效的转义序列", 40008);
  }
}

/** The bearer token of the Authorization header, or null. */
export function bearerToken(req: IncomingMessage): string | null {
  const header = req.headers.authorization;
  if (typeof header !== "string") return null;
  const match = /^Bearer\s+(.+)$/i.exec(header.trim());
  const token = match?.[1]?.trim();
  return token ? token : null;
}

// --- body field readers -----------------------------------------------------------------------

export function requireString(body: Record<string, unknown>, field: string, opts: { trim?: boolean; max?: number } = {}): string {
  const value = body[field];
  if (typeof value !== "string") throw badRequest(`缺少参数 ${field}`, 40003);
  const text = opts.trim ? value.trim() : value;
  if (text === "") throw badRequest(`参数 ${field} 不能为空`, 40003);
  if (text.length > (opts.max ?? 256)) throw badRequest(`参数 ${field} 过长`, 40004);
  return text;
}

/** A text or number id field, as text. */
export function requireId(body: Record<string, unknown>, field: string): string {
  const value = body[field];
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return requireString(body, field, { trim: true, max: 128 });
}

export function requireNumber(body: Record<string, unknown>, field: string): number {
  const value = body[field];
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  if (typeof n !== "number" || !Number.isFinite(n)) throw badRequest(`参数 ${field} 必须是数字`, 40003);
  return n;
}

/** A positive whole query number with a default and an upper bound. */
export function queryInt(params: URLSearchParams, name: string, fallback: number, max: number): number {
  const raw = params.get(name);
  if (raw === null || raw.trim() === "") return fallback;
  const n = Number(raw);
  if (!Number.isInteger(n) || n < 1 || n > max) throw badRequest(`查询参数 ${name} 无效`, 40005);
  return n;
}
