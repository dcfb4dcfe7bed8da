// The request log's plain parts: merging polled entries, the per-minute series of the chart and its
// geometry, cell texts, and the polling that runs only while the view is shown.
import type { RequestLogEntry } from '../../bridge/proxy';

export const LOG_LIMIT = 1000;
export const CHART_MINUTES = 30;
export const POLL_MS = 2000;

/** The entries known so far with the newly polled ones after them: ids ascending, at most `limit`. */
export function mergeEntries(known: readonly RequestLogEntry[], polled: readonly RequestLogEntry[], limit = LOG_LIMIT): RequestLogEntry[] {
  const lastId = known.length ? known[known.length - 1]!.id : -Infinity;
  const fresh = polled.filter((e) => e.id > lastId).sort((a, b) => a.id - b.id);
  if (fresh.length === 0) return known as RequestLogEntry[];
  const all = [...known, ...fresh];
  return all.length > limit ? all.slice(all.length - limit) : all;
}

export function tokensOf(entry: RequestLogEntry): number | null {
  if (entry.input_tokens == null && entry.output_tokens == null) return null;
  return (entry.input_tokens ?? 0) + (entry.output_tokens ?? 0);
}

export interface MinuteBucket {
  /** Start of the minute, epoch ms. */
  start: number;
  requests: number;
  tokens: number;
}

/** The last `minutes` whole minutes up to the one holding `now`, oldest first, each with its requests and tokens. */
export function perMinute(entries: readonly RequestLogEntry[], now: number, minutes = CHART_MINUTES): MinuteBucket[] {
  const current = Math.floor(now / 60_000) * 60_000;
  const first = current - (minutes - 1) * 60_000;
  const buckets: MinuteBucket[] = Array.from({ length: minutes }, (_, i) => ({ start: first + i * 60_000, requests: 0, tokens: 0 }));
  for (const entry of entries) {
    const index = Math.floor((entry.time_ms - first) / 60_000);
    if (index < 0 || index >= minutes) continue;
    buckets[index]!.requests += 1;
    buckets[index]!.tokens += tokensOf(entry) ?? 0;
  }
  return buckets;
}

/** A round top for a scale: 1, 2 or 5 times a power of ten, at least `value` and at least `floor`. */
export function niceTop(value: number, floor = 1): number {
  const v = Math.max(value, floor);
  const power = 10 ** Math.floor(Math.log10(v));
  for (const step of [1, 2, 5, 10]) if (step * power >= v) return step * power;
  return 10 * power;
}

export const CHART = { width: 760, height: 180, left: 40, right: 48, top: 14, bottom: 26 } as const;

export interface ChartGeometry {
  bars: Array<{ x: number; y: number; width: number; height: number; bucket: MinuteBucket }>;
  /** The tokens line ("M x y L x y ..."), empty when no tokens were counted. */
  tokenPath: string;
  requestTop: number;
  tokenTop: number;
}

const round = (v: number) => Math.round(v * 10) / 10;

/** Bars for the requests (left scale) and a line for the tokens (right scale). */
export function chartGeometry(buckets: readonly MinuteBucket[]): ChartGeometry {
  const plotWidth = CHART.width - CHART.left - CHART.right;
  const plotHeight = CHART.height - CHART.top - CHART.bottom;
  const base = CHART.top + plotHeight;
  const requestTop = niceTop(Math.max(0, ...buckets.map((b) => b.requests)), 5);
  const maxTokens = Math.max(0, ...buckets.map((b) => b.tokens));
  const tokenTop = niceTop(maxTokens, 100);
  const slot = buckets.length ? plotWidth / buckets.length : plotWidth;
  const barWidth = Math.max(1, slot * 0.6);
  const bars = buckets.map((bucket, i) => {
    const height = (bucket.requests / requestTop) * plotHeight;
    return { x: round(CHART.left + i * slot + (slot - barWidth) / 2), y: round(base - height), width: round(barWidth), height: round(height), bucket };
  });
  const tokenPath =
    maxTokens > 0
      ? buckets
          .map((b, i) => `${i === 0 ? 'M' : 'L'} ${round(CHART.left + i * slot + slot / 2)} ${round(base - (b.tokens / tokenTop) * plotHeight)}`)
          .join(' ')
      : '';
  return { bars, tokenPath, requestTop, tokenTop };
}

/** "—" when not measured, "850 ms" below a second, else seconds with one decimal. */
export function durationText(ms: number | null | undefined): string {
  if (ms == null || !Number.isFinite(ms)) return '—';
  if (ms < 1000) return `${Math.round(ms)} ms`;
  return `${(ms / 1000).toFixed(1)} s`;
}

/** "1,234" / "—" for tokens not known; `decimals` keeps a fraction where there is one (a scale's 2.5). */
export function countText(n: number | null | undefined, decimals = 0): string {
  return n == null ? '—' : n.toLocaleString('en-US', { maximumFractionDigits: decimals });
}

export function clockText(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

export type StatusTone = 'ok' | 'client' | 'server' | 'none';

export function statusTone(status: number): StatusTone {
  if (!status) return 'none';
  if (status < 400) return 'ok';
  if (status < 500) return 'client';
  return 'server';
}

export interface PollingEnvironment {
  isVisible(): boolean;
  /** Calls the listener when the page is shown or hidden; answers the unsubscribe. */
  subscribeVisibility(listener: () => void): () => void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export function browserPolling(): PollingEnvironment {
  return {
    isVisible: () => document.visibilityState !== 'hidden',
    subscribeVisibility: (listener) => {
      document.addEventListener('visibilitychange', listener);
      return () => document.removeEventListener('visibilitychange', listener);
    },
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  };
}

/**
 * Polls while the page is shown: once at once, then every `ms`; nothing at all while hidden (no
 * timer), and once again as soon as it is shown. Answers the stop function.
 */
export function startPolling(poll: () => void, env: PollingEnvironment = browserPolling(), ms = POLL_MS): () => void {
  let timer: unknown = null;
  const sync = () => {
    if (env.isVisible()) {
      if (timer !== null) return;
      poll();
      timer = env.setInterval(poll, ms);
    } else if (timer !== null) {
      env.clearInterval(timer);
      timer = null;
    }
  };
  const unsubscribe = env.subscribeVisibility(sync);
  sync();
  return () => {
    unsubscribe();
    if (timer !== null) env.clearInterval(timer);
    timer = null;
  };
}
