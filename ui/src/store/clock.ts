// The store's one-second tick and the plans' 5-hour countdowns.
//
// Countdowns are derived from their end times (recorded when the plans arrive), so nothing drifts
// while the window is hidden or the tick is late. The tick itself touches no store state: it counts
// ticks for the silent reload every 30th, asks for a reload when a countdown has just run out, and
// moves the render clock that countdown displays subscribe to (only while the page is visible).
import type { Plan } from '../api/records';

export const TICK_MS = 1000;
export const RELOAD_EVERY_TICKS = 30;

/** End time (epoch ms) of each plan's 5-hour window, by plan id, from the plans' countdowns. */
export function countdownEnds(plans: Plan[], now: number): Record<string, number> {
  const ends: Record<string, number> = {};
  for (const plan of plans) {
    const seconds = plan.sliding5hQuota?.resetCountdownSeconds ?? plan.resetCountdownSeconds;
    if (typeof seconds === 'number' && seconds > 0) ends[plan.id] = now + seconds * 1000;
  }
  return ends;
}

/** Seconds left on a plan's 5-hour countdown at `now` (0 when it has run out or has none). */
export function countdownSeconds(plan: Plan, ends: Record<string, number>, now: number): number {
  const end = ends[plan.id];
  if (end === undefined) return 0;
  return Math.max(0, Math.ceil((end - now) / 1000));
}

/** True when some countdown was running at `before` and has run out by `now`. */
export function anyCountdownRanOut(ends: Record<string, number>, before: number, now: number): boolean {
  return Object.values(ends).some((end) => end > before && end <= now);
}

// ------------------------------------------------------------------ render clock

type Listener = () => void;
const listeners = new Set<Listener>();
let renderNow = Date.now();

/** The time countdown displays show; it moves once a second while the page is visible. */
export function getRenderNow(): number {
  return renderNow;
}

export function subscribeRenderClock(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Moves the render clock and re-renders the displays subscribed to it (none when nobody shows one). */
export function advanceRenderClock(now: number = Date.now()): void {
  renderNow = now;
  for (const listener of [...listeners]) listener();
}

export function renderClockSubscribers(): number {
  return listeners.size;
}

// ------------------------------------------------------------------ the tick

export interface TickHooks {
  now(): number;
  isSignedIn(): boolean;
  ends(): Record<string, number>;
  reload(): void;
  isVisible(): boolean;
  /** Tells the tick when the page is shown or hidden (the tick sleeps while hidden). */
  subscribeVisibility?(listener: () => void): () => void;
}

/**
 * Starts the one-second tick; returns its stop function. While the page is hidden (the window waits
 * in the tray) nothing is shown, so the tick does not wake every second: it sleeps until the next tick
 * with a duty (the 30th-tick reload or a countdown's end) and keeps counting as if it had ticked.
 */
export function startTick(hooks: TickHooks): () => void {
  let ticks = 0;
  let last = hooks.now();
  let interval: ReturnType<typeof setInterval> | null = null;
  let sleep: { timer: ReturnType<typeof setTimeout>; since: number } | null = null;

  const step = () => {
    ticks++;
    const now = hooks.now();
    const signedIn = hooks.isSignedIn();
    const ranOut = anyCountdownRanOut(hooks.ends(), last, now);
    last = now;
    if (signedIn && (ticks % RELOAD_EVERY_TICKS === 0 || ranOut)) hooks.reload();
    if (hooks.isVisible()) advanceRenderClock(now);
  };

  const clear = () => {
    if (interval !== null) clearInterval(interval);
    interval = null;
    if (sleep) {
      clearTimeout(sleep.timer);
      // The ticks the sleep stood for so far still count, so the reloads keep their rhythm.
      ticks += Math.floor((hooks.now() - sleep.since) / TICK_MS);
      sleep = null;
    }
  };

  const schedule = () => {
    clear();
    if (hooks.isVisible() || !hooks.subscribeVisibility) {
      interval = setInterval(step, TICK_MS);
      return;
    }
    const now = hooks.now();
    let due = RELOAD_EVERY_TICKS - (ticks % RELOAD_EVERY_TICKS);
    for (const end of Object.values(hooks.ends())) {
      if (end > now) due = Math.min(due, Math.max(1, Math.ceil((end - now) / TICK_MS)));
    }
    const since = now;
    sleep = {
      since,
      timer: setTimeout(() => {
        sleep = null;
        ticks += due - 1;
        step();
        schedule();
      }, due * TICK_MS),
    };
  };

  const unsubscribe = hooks.subscribeVisibility?.(schedule);
  schedule();
  return () => {
    unsubscribe?.();
    clear();
  };
}
