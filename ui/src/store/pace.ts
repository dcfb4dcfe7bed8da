// The pace of a quota window: the remaining-percent samples the plan reloads see, kept per plan and
// window for as long as the window lasts, and the forecast they give ("at this pace the quota runs
// out at 18:40, 26 min before it resets" or "lasts until the reset"). Plain functions on plain data:
// the caller owns the clock and the storage.
import type { Plan } from '../api/records';

export type QuotaWindow = '5h' | 'weekly';

export interface QuotaSample {
  /** Epoch ms of the reload that saw it. */
  at: number;
  /** Remaining percent (0-100). */
  percent: number;
}

export interface WindowSamples {
  /** When this window's first sample was taken: identifies the window instance. */
  startedAt: number;
  /** When the window resets (epoch ms), as last reported; null when the service sent none. */
  resetsAt: number | null;
  /** Samples in time order; only changes of the percent are kept after the first. */
  samples: QuotaSample[];
}

/** The samples of every plan and window, by `sampleKey`. */
export type SampleBook = Record<string, WindowSamples>;

export const WINDOW_LENGTH_MS: Record<QuotaWindow, number> = { '5h': 5 * 3_600_000, weekly: 7 * 86_400_000 };
/** Samples must span at least this long before a forecast is made. */
export const MIN_SPAN_MS = 5 * 60_000;
/** A rise of the remaining percent by more than this means the quota came back: a new window. */
const RISE_MEANS_RESET = 0.5;
const MAX_SAMPLES = 64;

export function sampleKey(planId: string, window: QuotaWindow): string {
  return `${planId}|${window}`;
}

function parseTime(text: string | null | undefined): number | null {
  if (!text) return null;
  const t = Date.parse(text);
  return Number.isFinite(t) ? t : null;
}

/** A plan's remaining percent and reset time of one window, or null when the plan has no such window. */
export function windowFigures(plan: Plan, window: QuotaWindow): { percent: number; resetsAt: number | null } | null {
  if (window === '5h') {
    const bar = plan.sliding5hQuota;
    if (!bar || typeof bar.percent !== 'number') return null;
    return { percent: bar.percent, resetsAt: parseTime(bar.windowResetsAt ?? plan.windowResetsAt) };
  }
  const bar = plan.weeklyQuota;
  if (!bar || typeof bar.percent !== 'number') return null;
  return { percent: bar.percent, resetsAt: parseTime(bar.weeklyResetsAt) };
}

/**
 * The book after a reload saw `percent` for a plan's window at `now`. A new window starts when the
 * stored one has passed its reset time, is older than the window's length, or the percent rose (the
 * quota came back). Returns the same object when nothing changed (callers skip the write).
 */
export function recordSample(
  book: SampleBook,
  planId: string,
  window: QuotaWindow,
  percent: number,
  resetsAt: number | null,
  now: number,
): SampleBook {
  const key = sampleKey(planId, window);
  const entry = book[key];
  const last = entry?.samples[entry.samples.length - 1];
  const fresh: WindowSamples = { startedAt: now, resetsAt, samples: [{ at: now, percent }] };
  if (!entry || !last) return { ...book, [key]: fresh };
  const passedReset = entry.resetsAt !== null && now >= entry.resetsAt;
  const tooOld = now - entry.startedAt > WINDOW_LENGTH_MS[window];
  const rose = percent > last.percent + RISE_MEANS_RESET;
  const wentBack = now < last.at; // a clock set back: the samples say nothing of this window
  if (passedReset || tooOld || rose || wentBack) return { ...book, [key]: fresh };
  if (percent === last.percent && resetsAt === entry.resetsAt) return book;
  const samples = percent === last.percent ? entry.samples : [...entry.samples, { at: now, percent }].slice(-MAX_SAMPLES);
  return { ...book, [key]: { ...entry, resetsAt, samples } };
}

/** Keeps only the entries of these plan ids (plans that went away take their samples with them). */
export function keepPlans(book: SampleBook, planIds: readonly string[]): SampleBook {
  const keys = Object.keys(book).filter((k) => planIds.includes(k.slice(0, k.lastIndexOf('|'))));
  if (keys.length === Object.keys(book).length) return book;
  const next: SampleBook = {};
  for (const k of keys) next[k] = book[k];
  return next;
}

export type PaceForecast =
  /** At this pace the quota runs out at `runsOutAt`; `beforeResetMs` earlier than the reset (null: reset unknown). */
  | { kind: 'runsOut'; runsOutAt: number; beforeResetMs: number | null }
  /** At this pace the quota lasts until the reset. */
  | { kind: 'lasts'; resetsAt: number };

/**
 * The forecast of a window at `now` from its samples and the percent seen now, or null when the
 * samples do not show consumption over at least five minutes (never a forecast without data), the
 * window is already spent, or it has passed its reset.
 */
export function forecast(entry: WindowSamples | undefined, percentNow: number, now: number): PaceForecast | null {
  if (!entry || entry.samples.length === 0) return null;
  const first = entry.samples[0];
  const span = now - first.at;
  const used = first.percent - percentNow;
  if (span < MIN_SPAN_MS || used <= 0 || percentNow <= 0) return null;
  if (entry.resetsAt !== null && now >= entry.resetsAt) return null;
  const runsOutAt = now + (percentNow / used) * span;
  if (entry.resetsAt === null) return { kind: 'runsOut', runsOutAt, beforeResetMs: null };
  if (runsOutAt >= entry.resetsAt) return { kind: 'lasts', resetsAt: entry.resetsAt };
  return { kind: 'runsOut', runsOutAt, beforeResetMs: entry.resetsAt - runsOutAt };
}

/** Parses a stored book; anything unreadable gives an empty one. */
export function parseSampleBook(raw: string | null): SampleBook {
  if (!raw) return {};
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
    const book: SampleBook = {};
    for (const [key, value] of Object.entries(parsed as Record<string, unknown>)) {
      const v = value as Partial<WindowSamples> | null;
      if (!v || typeof v.startedAt !== 'number' || !Array.isArray(v.samples)) continue;
      const samples = v.samples.filter((s): s is QuotaSample => typeof s?.at === 'number' && typeof s?.percent === 'number');
      if (!samples.length) continue;
      book[key] = { startedAt: v.startedAt, resetsAt: typeof v.resetsAt === 'number' ? v.resetsAt : null, samples };
    }
    return book;
  } catch {
    return {};
  }
}
