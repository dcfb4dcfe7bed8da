import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Sandbox } from "../src/server.js";
import { DEMO_TOKEN, call, parseSse, startTestSandbox } from "./helpers.js";

let sb: Sandbox;
let reply: string;
const KEY = "sk-vn-demo-key-0001";
const gw = (path: string, opts: Parameters<typeof call>[2] = {}) => call(sb.gatewayUrl, path, { token: KEY, ...opts });
const recorded = async () => (await call(sb.apiUrl, "/__sandbox/requests")).body.data.requests as any[];

beforeAll(async () => {
  sb = await startTestSandbox();
  reply = sb.state.settings.gatewayReplyText;
});
afterAll(async () => {
  await sb.close();
});
beforeEach(() => sb.reset());

describe("gateway answers", () => {
  it("lists the models", async () => {
    const r = await gw("/v1/models");
    expect(r.body.object).toBe("list");
    expect(r.body.data.map((m: any) => m.id)).toEqual(expect.arrayContaining(["gpt-6-sol", "claude-opus-5", "gpt-image-2.5"]));
    expect((await gw("/v1/models/claude-opus-5")).body).toMatchObject({ id: "claude-opus-5", owned_by: "anthropic" });
  });

  it("answers chat completions without streaming", async () => {
    const r = await gw("/v1/chat/completions", { body: { model: "gpt-6-sol", messages: [{ role: "user", content: "hi" }] } });
    expect(r.status).toBe(200);
    expect(r.body).toMatchObject({ object: "chat.completion", model: "gpt-6-sol", choices: [{ message: { role: "assistant", content: reply }, finish_reason: "stop" }] });
    expect(r.body.usage.total_tokens).toBe(r.body.usage.prompt_tokens + r.body.usage.completion_tokens);
  });

  it("streams chat completions as chunks ending in [DONE]", async () => {
    const r = await gw("/v1/chat/completions", { body: { model: "deepseek-chat", stream: true, stream_options: { include_usage: true }, messages: [{ role: "user", content: "hi" }] } });
    expect(r.headers.get("content-type")).toMatch(/^text\/event-stream/);
    const events = parseSse(r.text);
    expect(events.at(-1)!.data).toBe("[DONE]");
    const chunks = events.slice(0, -1).map((e) => JSON.parse(e.data));
    expect(chunks.every((c) => c.object === "chat.completion.chunk")).toBe(true);
    const text = chunks.map((c) => c.choices[0]?.delta?.content ?? "").join("");
    expect(text).toBe(reply);
    expect(chunks.at(-2).choices[0].finish_reason).toBe("stop");
    expect(chunks.at(-1).usage.completion_tokens).toBeGreaterThan(0);
  });

  it("streams the Responses API events in order", async () => {
    const r = await gw("/v1/responses", { body: { model: "gpt-6.1-sol", stream: true, input: [{ role: "user", content: "hi" }], instructions: "be brief" } });
    const events = parseSse(r.text);
    const types = events.map((e) => e.event);
    expect(types[0]).toBe("response.created");
    expect(types.at(-1)).toBe("response.completed");
    expect(types).toEqual(
      expect.arrayContaining(["response.in_progress", "response.output_item.added", "response.content_part.added", "response.output_text.delta", "response.output_text.done", "response.content_part.done", "response.output_item.done"]),
    );
    const payloads = events.map((e) => JSON.parse(e.data));
    payloads.forEach((p, i) => {
      expect(p.type).toBe(types[i]);
      expect(p.sequence_number).toBe(i);
    });
    const deltas = payloads.filter((p) => p.type === "response.output_text.delta").map((p) => p.delta);
    expect(deltas.length).toBeGreaterThan(1);
    expect(deltas.join("")).toBe(reply);
    const done = payloads.at(-1).response;
    expect(done).toMatchObject({ status: "completed", model: "gpt-6.1-sol", instructions: "be brief", output: [{ type: "message", content: [{ type: "output_text", text: reply }] }] });
    expect(done.usage.total_tokens).toBe(done.usage.input_tokens + done.usage.output_tokens);
  });

  it("answers the Responses API without streaming", async () => {
    const r = await gw("/v1/responses", { body: { model: "gpt-6-sol", input: "hi" } });
    expect(r.body).toMatchObject({ object: "response", status: "completed", output_text: reply });
  });

  it("streams the Messages API with an x-api-key header", async () => {
    const r = await call(sb.gatewayUrl, "/v1/messages", {
      headers: { "x-api-key": KEY, "anthropic-version": "2023-06-01" },
      body: { model: "claude-sonnet-5", max_tokens: 100, stream: true, messages: [{ role: "user", content: "hi" }] },
    });
    const events = parseSse(r.text);
    expect(events[0]!.event).toBe("message_start");
    expect(events.at(-1)!.event).toBe("message_stop");
    const text = events.filter((e) => e.event === "content_block_delta").map((e) => JSON.parse(e.data).delta.text).join("");
    expect(text).toBe(reply);
    expect((await recorded()).at(-1)).toMatchObject({ path: "/v1/messages", model: "claude-sonnet-5", key: KEY, stream: true });
  });

  it("streams the Messages API in the standard event order", async () => {
    const r = await gw("/v1/messages?beta=true", { body: { model: "claude-opus-5", max_tokens: 100, stream: true, messages: [{ role: "user", content: "hi" }] } });
    expect(r.headers.get("content-type")).toMatch(/^text\/event-stream/);
    const events = parseSse(r.text);
    const names = events.map((e) => e.event);
    const deltas = names.filter((n) => n === "content_block_delta").length;
    expect(deltas).toBeGreaterThan(0);
    expect(names).toEqual(["message_start", "content_block_start", "ping", ...Array(deltas).fill("content_block_delta"), "content_block_stop", "message_delta", "message_stop"]);
    for (const e of events) expect(JSON.parse(e.data).type).toBe(e.event);
    const start = JSON.parse(events[0]!.data).message;
    expect(start).toMatchObject({ type: "message", role: "assistant", model: "claude-opus-5", content: [], stop_reason: null });
    expect(JSON.parse(events.at(-2)!.data)).toMatchObject({ delta: { stop_reason: "end_turn" }, usage: { output_tokens: expect.any(Number) } });
    expect((await recorded()).at(-1)).toMatchObject({ path: "/v1/messages", model: "claude-opus-5", key: KEY, stream: true, status: 200 });
  });

  it("answers the Messages API without streaming, with a bearer key", async () => {
    const r = await gw("/v1/messages", { body: { model: "claude-sonnet-5", max_tokens: 100, messages: [{ role: "user", content: "hi" }] } });
    expect(r.status).toBe(200);
    expect(r.body).toMatchObject({ type: "message", role: "assistant", model: "claude-sonnet-5", content: [{ type: "text", text: reply }], stop_reason: "end_turn" });
    expect(r.body.usage).toMatchObject({ input_tokens: expect.any(Number), output_tokens: expect.any(Number) });
  });

  it("counts tokens for the Messages API without booking the request", async () => {
    const logsNow = async () => (await call(sb.apiUrl, "/api/v1/user/requests?page=1&pageSize=50&planTier=all", { token: DEMO_TOKEN })).body.data.logs.length;
    const before = await logsNow();
    const r = await call(sb.gatewayUrl, "/v1/messages/count_tokens", {
      headers: { "x-api-key": KEY },
      body: { model: "claude-sonnet-5", messages: [{ role: "user", content: "x".repeat(400) }] },
    });
    expect(r.status).toBe(200);
    expect(r.body).toEqual({ input_tokens: expect.any(Number) });
    expect(r.body.input_tokens).toBeGreaterThanOrEqual(100);
    expect((await recorded()).at(-1)).toMatchObject({ path: "/v1/messages/count_tokens", model: "claude-sonnet-5", key: KEY, status: 200 });
    expect(await logsNow()).toBe(before);
  });

  it("answers Messages API errors in Anthropic's error shape", async () => {
    sb.state.settings.gatewayAcceptUnknownKeys = false;
    const body = { model: "claude-sonnet-5", max_tokens: 10, messages: [{ role: "user", content: "hi" }] };
    const cases: [string, Parameters<typeof call>[2], number, string][] = [
      ["no key", { body }, 401, "authentication_error"],
      ["unknown key", { headers: { "x-api-key": "sk-vn-nobody" }, body }, 401, "authentication_error"],
      ["no messages", { headers: { "x-api-key": KEY }, body: { model: "claude-sonnet-5" } }, 400, "invalid_request_error"],
      ["count without messages", { headers: { "x-api-key": KEY }, body: { model: "claude-sonnet-5" } }, 400, "invalid_request_error"],
    ];
    for (const [name, opts, status, type] of cases) {
      const path = name.startsWith("count") ? "/v1/messages/count_tokens" : "/v1/messages";
      const r = await call(sb.gatewayUrl, path, opts);
      expect([name, r.status]).toEqual([name, status]);
      expect(r.body).toEqual({ type: "error", error: { type, message: expect.any(String) } });
    }
    expect((await recorded()).slice(-4).map((x) => x.status)).toEqual([401, 401, 400, 400]);
  });

  it("answers the image skill's request with a PNG data URL the script's pattern finds", async () => {
    const r = await gw("/v1/images/completions", { token: "sk-vn-demo-key-0004", body: { model: "gpt-image-2.5", messages: [{ role: "user", content: "请为我生成一张高质量图片：a cat" }] } });
    const content: string = r.body.choices[0].message.content;
    const match = /data:image\/([a-zA-Z0-9]+);base64,([A-Za-z0-9+/=]+)/.exec(content);
    expect(match?.[1]).toBe("png");
    expect(Buffer.from(match![2]!, "base64").subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    // The image plan pays per picture.
    const image = (await call(sb.apiUrl, "/api/v1/user/subscriptions", { token: DEMO_TOKEN })).body.data.find((s: any) => s.subscription_id === "sub_demo_image");
    expect(image.credits_used).toBe(138);
  });

  it("answers the images API with b64_json and on a gateway URL without /v1", async () => {
    const b64 = await gw("/v1/images/generations", { body: { prompt: "a cat", n: 2 } });
    expect(b64.body.data).toHaveLength(2);
    expect(Buffer.from(b64.body.data[0].b64_json, "base64").subarray(1, 4).toString()).toBe("PNG");
    const bare = await gw("/images/completions", { body: { model: "gpt-image-2.5", messages: [{ role: "user", content: "x" }] } });
    expect(bare.status).toBe(200);
  });

  it("is also reachable under /v1 on the API port", async () => {
    const r = await call(sb.apiUrl, "/v1/chat/completions", { token: KEY, body: { model: "gpt-6-sol", messages: [{ role: "user", content: "hi" }] } });
    expect(r.body.choices[0].message.content).toBe(reply);
  });
});

describe("gateway records and accounting", () => {
  it("records path, model, bearer key and stream flag of each request, and forgets them on DELETE", async () => {
    await gw("/v1/responses", { body: { model: "gpt-6-sol", stream: true, input: "a" } });
    await gw("/v1/chat/completions", { token: "sk-any-injected-key", body: { model: "gpt-6-astra", messages: [{ role: "user", content: "b" }] } });
    await gw("/v1/chat/completions", { token: null, body: { model: "gpt-6-astra", messages: [{ role: "user", content: "c" }] } });
    const list = await recorded();
    expect(list.map((r) => [r.path, r.model, r.key, r.stream, r.status])).toEqual([
      ["/v1/responses", "gpt-6-sol", KEY, true, 200],
      ["/v1/chat/completions", "gpt-6-astra", "sk-any-injected-key", false, 200],
      ["/v1/chat/completions", "gpt-6-astra", null, false, 401],
    ]);
    // The gateway port exposes the same record.
    expect((await call(sb.gatewayUrl, "/__sandbox/requests")).body.data.requests).toHaveLength(3);
    await call(sb.gatewayUrl, "/__sandbox/requests", { method: "DELETE" });
    expect(await recorded()).toEqual([]);
  });

  it("books a request on the plan that owns the key", async () => {
    await gw("/v1/chat/completions", { token: "sk-vn-demo-key-0003", body: { model: "gpt-5.6-sol", messages: [{ role: "user", content: "hi" }] } });
    const logs = (await call(sb.apiUrl, "/api/v1/user/requests?page=1&pageSize=50&planTier=all", { token: DEMO_TOKEN })).body.data.logs;
    expect(logs[0]).toMatchObject({ model: "gpt-5.6-sol", planName: "DAILY 极速天卡", planTier: "DAY_PASS", statusCode: 200, isStream: false });
    const day = (await call(sb.apiUrl, "/api/v1/user/subscriptions", { token: DEMO_TOKEN })).body.data.find((s: any) => s.subscription_id === "sub_demo_day");
    expect(day.consumed_usd).toBeGreaterThan(0);
    expect(day.reset_countdown_seconds).toBeGreaterThan(4 * 3600);
  });

  it.each([
    ["an expired plan's key", "sk-vn-demo-key-0005", 403],
    ["no key", null, 401],
  ])("refuses %s", async (_name, token, status) => {
    const r = await gw("/v1/chat/completions", { token, body: { model: "gpt-6-astra", messages: [{ role: "user", content: "x" }] } });
    expect(r.status).toBe(status);
    expect(r.body.code).toBeGreaterThan(0);
    expect(r.body.error.message).toBe(r.body.message);
  });

  it("refuses a key whose 5-hour window is used up, until the window is refilled", async () => {
    const sub = sb.state.accounts[0]!.subscriptions.find((s) => s.subscription_id === "sub_demo_week")!;
    sub.consumed_usd = 6;
    const body = { model: "gpt-6-sol", messages: [{ role: "user", content: "x" }] };
    expect((await gw("/v1/chat/completions", { token: "sk-vn-demo-key-0002", body })).status).toBe(429);
    await call(sb.apiUrl, "/api/v1/user/subscriptions/reset-quota", { token: DEMO_TOKEN, body: { subscription_id: "sub_demo_week", quota_type: "5h", custom_cost: 2 } });
    expect((await gw("/v1/chat/completions", { token: "sk-vn-demo-key-0002", body })).status).toBe(200);
  });
});

describe("gateway bad requests", () => {
  it.each([
    ["malformed JSON", "/v1/chat/completions", { body: "{oops" }, 400],
    ["no messages", "/v1/chat/completions", { body: { model: "gpt-6-sol" } }, 400],
    ["no model", "/v1/responses", { body: { input: "x" } }, 400],
    ["an image request without prompt", "/v1/images/generations", { body: { n: 1 } }, 400],
    ["an unknown path", "/v1/embeddings/whatever", { body: {} }, 404],
    ["a GET on a POST path", "/v1/chat/completions", { method: "GET" }, 405],
    ["a POST on the models", "/v1/models", { body: {} }, 405],
  ] as const)("answers %s with the envelope's error", async (_name, path, opts, status) => {
    const r = await gw(path, opts as Parameters<typeof call>[2]);
    expect(r.status).toBe(status);
    expect(r.body).toMatchObject({ data: null, error: { message: expect.any(String) } });
    expect(r.body.code).toBeGreaterThan(0);
  });

  it("refuses a body above the gateway limit", async () => {
    const small = await startTestSandbox({ gatewayBodyLimit: 1024 });
    try {
      const r = await call(small.gatewayUrl, "/v1/chat/completions", { token: KEY, body: { model: "m", messages: [{ role: "user", content: "x".repeat(5000) }] } });
      expect(r.status).toBe(413);
      expect((await call(small.gatewayUrl, "/v1/models", { token: KEY })).status).toBe(200);
    } finally {
      await small.close();
    }
  });
});
