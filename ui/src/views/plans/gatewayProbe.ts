// A real reachability check of the platform gateway: one model-list request with the plan's key,
// timed. The model list and connectivity displays show what this measured, nothing else.
import { resolveGatewayUrl, sanitizeGatewayUrl } from '../../api/client';
import type { BrandSettings } from '../../store/types';

export interface ProbeResult {
  ok: boolean;
  ms: number;
  /** Model ids the gateway lists (empty when it lists none or did not answer). */
  models: string[];
}

export const PROBE_TIMEOUT_MS = 8000;

/** The gateway base URL the page shows: the portal's sanitised, else the resolved default. */
export function gatewayBaseUrl(brandSettings: BrandSettings | null): string {
  return sanitizeGatewayUrl(brandSettings?.api_base_url) ?? resolveGatewayUrl();
}

export async function probeGateway(baseUrl: string, apiKey: string, now: () => number = () => performance.now()): Promise<ProbeResult> {
  const started = now();
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  try {
    const response = await fetch(`${baseUrl.replace(/\/+$/, '')}/models`, {
      headers: apiKey ? { Authorization: `Bearer ${apiKey}` } : {},
      signal: controller.signal,
    });
    const ms = Math.max(1, Math.round(now() - started));
    if (!response.ok) return { ok: false, ms, models: [] };
    let models: string[] = [];
    try {
      const body = JSON.parse(await response.text()) as { data?: Array<{ id?: unknown }> } | null;
      models = Array.isArray(body?.data) ? body.data.map((m) => String(m?.id ?? '')).filter(Boolean) : [];
    } catch {
      models = [];
    }
    return { ok: true, ms, models };
  } catch {
    return { ok: false, ms: Math.max(1, Math.round(now() - started)), models: [] };
  } finally {
    clearTimeout(timer);
  }
}
