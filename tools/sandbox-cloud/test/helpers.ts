import { startSandbox, type Sandbox, type SandboxOptions } from "../src/server.js";

export const DEMO_EMAIL = "demo@vornic.local";
export const DEMO_PASSWORD = "vornic-demo-2026";
export const DEMO_TOKEN = "sbx_demo_token_for_tests_only";

export interface Answer {
  status: number;
  headers: Headers;
  body: any;
  text: string;
}

export function startTestSandbox(options: SandboxOptions = {}): Promise<Sandbox> {
  return startSandbox({ apiPort: 0, gatewayPort: 0, ...options });
}

/** One request; the body is given as an object (sent as JSON) or a raw text. */
export async function call(
  base: string,
  path: string,
  opts: { method?: string; body?: unknown; token?: string | null; headers?: Record<string, string> } = {},
): Promise<Answer> {
  const headers: Record<string, string> = { ...opts.headers };
  if (opts.token) headers.Authorization = `Bearer ${opts.token}`;
  let body: string | undefined;
  if (opts.body !== undefined) {
    body = typeof opts.body === "string" ? opts.body : JSON.stringify(opts.body);
    headers["Content-Type"] ??= "application/json";
  }
  const res = await fetch(base + path, { method: opts.method ?? (body === undefined ? "GET" : "POST"), headers, body });
  const text = await res.text();
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = null;
  }
  return { status: res.status, headers: res.headers, body: parsed, text };
}

/** The data lines of a server-sent event stream, with their event names. */
export function parseSse(text: string): { event: string | null; data: string }[] {
  return text
    .split("\n\n")
    .filter((block) => block.trim() !== "")
    .map((block) => {
      let event: string | null = null;
      const data: string[] = [];
      for (const line of block.split("\n")) {
        if (line.startsWith("event: ")) event = line.slice(7);
        else if (line.startsWith("data: ")) data.push(line.slice(6));
      }
      return { event, data: data.join("\n") };
    });
}
