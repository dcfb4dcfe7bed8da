// A small OpenAI-compatible gateway: fixed answers in the Responses, Chat Completions, Messages and
// image formats, and a record of every request (path, model, key) for end-to-end checks.
import { randomBytes } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import { HttpError, badRequest, bearerToken, decodeSegment, readBody, sendJson, type Envelope } from "./http.js";
import { SAMPLE_IMAGE_PNG } from "./png.js";
import type { SandboxState } from "./state.js";

export interface GatewayRecord {
  seq: number;
  at: string;
  method: string;
  path: string;
  model: string | null;
  key: string | null;
  stream: boolean;
  status: number;
  userAgent: string | null;
}

/** The request record, bounded so a long-running sandbox does not grow without end. */
export class RequestRecorder {
  private items: GatewayRecord[] = [];
  private seq = 0;
  constructor(private readonly max = 2000) {}

  add(record: Omit<GatewayRecord, "seq" | "at">): GatewayRecord {
    const full = { seq: ++this.seq, at: new Date().toISOString(), ...record };
    this.items.push(full);
    if (this.items.length > this.max) this.items.splice(0, this.items.length - this.max);
    return full;
  }

  list(): GatewayRecord[] {
    return [...this.items];
  }

  clear(): void {
    this.items = [];
  }
}

export interface GatewayContext {
  state: SandboxState;
  recorder: RequestRecorder;
  bodyLimit: number;
}

const id = (prefix: string) => `${prefix}_${randomBytes(12).toString("hex")}`;
const nowSeconds = () => Math.floor(Date.now() / 1000);
const estimateTokens = (bytes: number) => Math.max(1, Math.ceil(bytes / 4));

/** Splits a text into small pieces on code point boundaries, for streamed deltas. */
export function pieces(text: string, size = 8): string[] {
  const chars = Array.from(text);
  const out: string[] = [];
  for (let i = 0; i < chars.length; i += size) out.push(chars.slice(i, i + size).join(""));
  return out;
}

function gatewayError(res: ServerResponse, err: HttpError, type: string): void {
  const body: Envelope = {
    code: err.code,
    message: err.message,
    data: null,
    error: { message: err.message, type, code: err.status === 401 ? "invalid_api_key" : err.code },
  };
  sendJson(res, err.status, body, err.headers);
}

/** Anthropic's error types by status. */
function anthropicErrorType(status: number): string {
  if (status === 401) return "authentication_error";
  if (status === 403) return "permission_error";
  if (status === 404) return "not_found_error";
  if (status === 413) return "request_too_large";
  if (status === 429) return "rate_limit_error";
  if (status === 529) return "overloaded_error";
  if (status >= 500) return "api_error";
  return "invalid_request_error";
}

/** An error on the Messages API in Anthropic's shape: {"type":"error","error":{"type","message"}}. */
function anthropicError(res: ServerResponse, err: HttpError): void {
  sendJson(res, err.status, { type: "error", error: { type: anthropicErrorType(err.status), message: err.message } }, err.headers);
}

function sse(res: ServerResponse, delayMs = 0): { send: (event: string | null, data: unknown) => void; end: () => void } {
  res.statusCode = 200;
  res.setHeader("Content-Type", "text/event-stream; charset=utf-8");
  res.setHeader("Cache-Control", "no-cache");
  res.setHeader("Connection", "keep-alive");
  res.flushHeaders();
  const write = (event: string | null, data: unknown) =>
    res.write(`${event ? `event: ${event}\n` : ""}data: ${typeof data === "string" ? data : JSON.stringify(data)}\n\n`);
  if (delayMs <= 0) return { send: write, end: () => res.end() };
  // Paced stream (scenario "gateway-stream-delay"): each event waits `delayMs` after the previous one.
  let chain = Promise.resolve();
  const later = (step: () => void) => {
    chain = chain.then(() => new Promise<void>((done) => setTimeout(() => {
      if (!res.destroyed) step();
      done();
    }, delayMs)));
  };
  return { send: (event, data) => later(() => write(event, data)), end: () => later(() => res.end()) };
}

interface Exchange {
  req: IncomingMessage;
  res: ServerResponse;
  body: Record<string, unknown>;
  bodyBytes: number;
  model: string;
  stream: boolean;
  reply: string;
  delayMs: number;
}

function chatCompletions(x: Exchange): number {
  const messages = x.body.messages;
  if (!Array.isArray(messages) || messages.length === 0) throw badRequest("messages 必须是非空数组", 40003);
  const cid = id("chatcmpl");
  const created = nowSeconds();
  const inputTokens = estimateTokens(x.bodyBytes);
  const outputTokens = estimateTokens(Buffer.byteLength(x.reply));
  const usage = { prompt_tokens: inputTokens, completion_tokens: outputTokens, total_tokens: inputTokens + outputTokens };
  if (!x.stream) {
    sendJson(x.res, 200, {
      id: cid,
      object: "chat.completion",
      created,
      model: x.model,
      choices: [{ index: 0, message: { role: "assistant", content: x.reply }, finish_reason: "stop" }],
      usage,
    });
    return outputTokens;
  }
  const out = sse(x.res, x.delayMs);
  const base = { id: cid, object: "chat.completion.chunk", created, model: x.model };
  out.send(null, { ...base, choices: [{ index: 0, delta: { role: "assistant", content: "" }, finish_reason: null }] });
  for (const piece of pieces(x.reply)) out.send(null, { ...base, choices: [{ index: 0, delta: { content: piece }, finish_reason: null }] });
  out.send(null, { ...base, choices: [{ index: 0, delta: {}, finish_reason: "stop" }] });
  const opts = x.body.stream_options as { include_usage?: boolean } | undefined;
  if (opts?.include_usage) out.send(null, { ...base, choices: [], usage });
  out.send(null, "[DONE]");
  out.end();
  return outputTokens;
}

function responses(x: Exchange): number {
  const rid = id("resp");
  const mid = id("msg");
  const created = nowSeconds();
  const inputTokens = estimateTokens(x.bodyBytes);
  const outputTokens = estimateTokens(Buffer.byteLength(x.reply));
  const part = { type: "output_text", text: x.reply, annotations: [] as unknown[] };
  const item = { id: mid, type: "message", status: "completed", role: "assistant", content: [part] };
  const usage = {
    input_tokens: inputTokens,
    input_tokens_details: { cached_tokens: 0 },
    output_tokens: outputTokens,
    output_tokens_details: { reasoning_tokens: 0 },
    total_tokens: inputTokens + outputTokens,
  };
  const response = (status: string, output: unknown[], withUsage: boolean) => ({
    id: rid,
    object: "response",
    created_at: created,
    status,
    model: x.model,
    instructions: typeof x.body.instructions === "string" ? x.body.instructions : null,
    output,
    parallel_tool_calls: true,
    tool_choice: "auto",
    tools: [],
    usage: withUsage ? usage : null,
    error: null,
    incomplete_details: null,
  });
  if (!x.stream) {
    sendJson(x.res, 200, { ...response("completed", [item], true), output_text: x.reply });
    return outputTokens;
  }
  const out = sse(x.res, x.delayMs);
  let seq = 0;
  const emit = (type: string, fields: Record<string, unknown>) => out.send(type, { type, sequence_number: seq++, ...fields });
  emit("response.created", { response: response("in_progress", [], false) });
  emit("response.in_progress", { response: response("in_progress", [], false) });
  emit("response.output_item.added", { output_index: 0, item: { ...item, status: "in_progress", content: [] } });
  emit("response.content_part.added", { item_id: mid, output_index: 0, content_index: 0, part: { ...part, text: "" } });
  for (const delta of pieces(x.reply)) emit("response.output_text.delta", { item_id: mid, output_index: 0, content_index: 0, delta });
  emit("response.output_text.done", { item_id: mid, output_index: 0, content_index: 0, text: x.reply });
  emit("response.content_part.done", { item_id: mid, output_index: 0, content_index: 0, part });
  emit("response.output_item.done", { output_index: 0, item });
  emit("response.completed", { response: response("completed", [item], true) });
  out.end();
  return outputTokens;
}

function messages(x: Exchange): number {
  if (!Array.isArray(x.body.messages) || x.body.messages.length === 0) throw badRequest("messages 必须是非空数组", 40003);
  const mid = id("msg");
  const inputTokens = estimateTokens(x.bodyBytes);
  const outputTokens = estimateTokens(Buffer.byteLength(x.reply));
  const message = {
    id: mid,
    type: "message",
    role: "assistant",
    model: x.model,
    content: [{ type: "text", text: x.reply }],
    stop_reason: "end_turn",
    stop_sequence: null,
    usage: { input_tokens: inputTokens, output_tokens: outputTokens, cache_creation_input_tokens: 0, cache_read_input_tokens: 0 },
  };
  if (!x.stream) {
    sendJson(x.res, 200, message);
    return outputTokens;
  }
  const out = sse(x.res, x.delayMs);
  const emit = (type: string, fields: Record<string, unknown>) => out.send(type, { type, ...fields });
  emit("message_start", { message: { ...message, content: [], stop_reason: null, usage: { ...message.usage, output_tokens: 0 } } });
  emit("content_block_start", { index: 0, content_block: { type: "text", text: "" } });
  emit("ping", {});
  for (const text of pieces(x.reply)) emit("content_block_delta", { index: 0, delta: { type: "text_delta", text } });
  emit("content_block_stop", { index: 0 });
  emit("message_delta", { delta: { stop_reason: "end_turn", stop_sequence: null }, usage: { output_tokens: outputTokens } });
  emit("message_stop", {});
  out.end();
  return outputTokens;
}

/** The Messages API's token count: the request's input as the gateway estimates it, nothing booked. */
function countTokens(x: Exchange): number {
  if (!Array.isArray(x.body.messages) || x.body.messages.length === 0) throw badRequest("messages 必须是非空数组", 40003);
  x.stream = false;
  sendJson(x.res, 200, { input_tokens: estimateTokens(x.bodyBytes) });
  return 0;
}

const IMAGE_DATA_URL = `data:image/png;base64,${SAMPLE_IMAGE_PNG.toString("base64")}`;

/** The image skill's request: a chat-shaped body, answered with a Markdown image as a data URL. */
function imageCompletions(x: Exchange): number {
  if (!Array.isArray(x.body.messages) || x.body.messages.length === 0) throw badRequest("messages 必须是非空数组", 40003);
  x.stream = false;
  sendJson(x.res, 200, {
    id: id("imgcmpl"),
    object: "chat.completion",
    created: nowSeconds(),
    model: x.model,
    choices: [{ index: 0, message: { role: "assistant", content: `![Generated Image](${IMAGE_DATA_URL})` }, finish_reason: "stop" }],
    usage: { prompt_tokens: estimateTokens(x.bodyBytes), completion_tokens: 0, total_tokens: estimateTokens(x.bodyBytes) },
  });
  return 0;
}

/** The OpenAI images API: b64_json by default, or a data URL for response_format "url". */
function imageGenerations(x: Exchange): number {
  if (typeof x.body.prompt !== "string" || x.body.prompt.trim() === "") throw badRequest("prompt 不能为空", 40003);
  const n = typeof x.body.n === "number" && Number.isInteger(x.body.n) ? Math.min(Math.max(x.body.n, 1), 4) : 1;
  const asUrl = x.body.response_format === "url";
  const b64 = SAMPLE_IMAGE_PNG.toString("base64");
  x.stream = false;
  sendJson(x.res, 200, {
    created: nowSeconds(),
    data: Array.from({ length: n }, () => (asUrl ? { url: IMAGE_DATA_URL } : { b64_json: b64 })),
  });
  return 0;
}

interface Route {
  run: (x: Exchange) => number;
  image: boolean;
  defaultModel: string | null;
  /** Anthropic's Messages API: errors in Anthropic's shape. */
  anthropic?: boolean;
  /** Nothing is used up (token counting): the request is recorded but not booked. */
  free?: boolean;
}

const POST_ROUTES: Record<string, Route> = {
  "/chat/completions": { run: chatCompletions, image: false, defaultModel: null },
  "/responses": { run: responses, image: false, defaultModel: null },
  "/messages": { run: messages, image: false, defaultModel: null, anthropic: true },
  "/messages/count_tokens": { run: countTokens, image: false, defaultModel: null, anthropic: true, free: true },
  "/images/completions": { run: imageCompletions, image: true, defaultModel: "gpt-image-2.5" },
  "/images/generations": { run: imageGenerations, image: true, defaultModel: "gpt-image-2.5" },
};

function gatewayKey(req: IncomingMessage): string | null {
  const bearer = bearerToken(req);
  if (bearer) return bearer;
  const apiKey = req.headers["x-api-key"];
  return typeof apiKey === "string" && apiKey.trim() ? apiKey.trim() : null;
}

/**
 * Handles a gateway request. With `requireV1` only paths under "/v1" are taken (the gateway routes
 * mounted beside the cloud API); otherwise a missing "/v1" prefix is tolerated. Returns false for
 * paths that are not the gateway's.
 */
export async function handleGateway(
  req: IncomingMessage,
  res: ServerResponse,
  url: URL,
  ctx: GatewayContext,
  requireV1: boolean,
): Promise<boolean> {
  const raw = url.pathname.replace(/\/+$/, "") || "/";
  const hasV1 = raw === "/v1" || raw.startsWith("/v1/");
  if (requireV1 && !hasV1) return false;
  const path = hasV1 ? raw.slice(3) || "/" : raw;
  const method = req.method ?? "GET";
  const key = gatewayKey(req);
  const userAgent = typeof req.headers["user-agent"] === "string" ? req.headers["user-agent"].slice(0, 200) : null;
  const record = (status: number, model: string | null, stream: boolean) =>
    ctx.recorder.add({ method, path: raw, model, key, stream, status, userAgent });
  const errorType = (status: number) => (status === 401 ? "authentication_error" : status === 429 ? "rate_limit_error" : status >= 500 ? "server_error" : "invalid_request_error");

  let model: string | null = null;
  let stream = false;
  const anthropic = POST_ROUTES[path]?.anthropic === true;
  try {
    if (path === "/models" || path.startsWith("/models/")) {
      if (method !== "GET") throw new HttpError(405, 40500, `不支持的请求方法 ${method}`, { Allow: "GET, OPTIONS" });
      if (!key) throw new HttpError(401, 40101, "缺少 API Key (Authorization: Bearer ...)");
      const created = 1_767_225_600;
      const all = ctx.state.gatewayModels.map((m) => ({ id: m, object: "model", created, owned_by: ownerOf(m) }));
      if (path === "/models") {
        sendJson(res, 200, { object: "list", data: all });
      } else {
        const one = all.find((m) => m.id === decodeSegment(path.slice("/models/".length)));
        if (!one) throw new HttpError(404, 40404, "模型不存在");
        sendJson(res, 200, one);
      }
      record(200, null, false);
      return true;
    }
    const route = POST_ROUTES[path];
    if (!route) throw new HttpError(404, 40400, `网关接口不存在: ${raw}`);
    if (method !== "POST") throw new HttpError(405, 40500, `不支持的请求方法 ${method}`, { Allow: "POST, OPTIONS" });
    const bodyBuf = await readBody(req, ctx.bodyLimit);
    let body: unknown;
    try {
      body = JSON.parse(bodyBuf.toString("utf8"));
    } catch {
      throw badRequest("请求体不是合法的 JSON", 40001);
    }
    if (body === null || typeof body !== "object" || Array.isArray(body)) throw badRequest("请求体必须是 JSON 对象", 40001);
    const b = body as Record<string, unknown>;
    model = typeof b.model === "string" && b.model.trim() ? b.model.trim().slice(0, 128) : route.defaultModel;
    stream = b.stream === true;
    if (!key) throw new HttpError(401, 40101, anthropic ? "缺少 API Key (x-api-key 或 Authorization: Bearer ...)" : "缺少 API Key (Authorization: Bearer ...)");
    if (!model) throw badRequest("model 不能为空", 40003);
    const check = ctx.state.checkGatewayKey(key);
    if (check.refusal) throw check.refusal;
    const started = Date.now();
    const x: Exchange = { req, res, body: b, bodyBytes: bodyBuf.length, model, stream, reply: ctx.state.settings.gatewayReplyText, delayMs: ctx.state.settings.gatewayStreamDelayMs ?? 0 };
    const outputTokens = route.run(x);
    stream = x.stream;
    if (!route.free) ctx.state.bookGatewayUse(check, {
      model,
      inputTokens: estimateTokens(bodyBuf.length),
      outputTokens,
      latencyMs: Date.now() - started,
      isStream: stream,
      image: route.image,
    });
    record(200, model, stream);
  } catch (err) {
    const e = err instanceof HttpError ? err : new HttpError(500, 50000, "网关内部错误");
    if (!(err instanceof HttpError)) console.error("[sandbox] gateway failure:", err);
    record(e.status, model, stream);
    if (res.headersSent) res.end();
    else if (anthropic) anthropicError(res, e);
    else gatewayError(res, e, errorType(e.status));
  }
  return true;
}

function ownerOf(model: string): string {
  if (model.startsWith("claude")) return "anthropic";
  if (model.startsWith("deepseek")) return "deepseek";
  if (model.startsWith("gemini")) return "google";
  return "openai";
}
