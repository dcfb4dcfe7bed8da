// Countdown displays: the seconds left on a plan's 5-hour window, re-rendering only the component that
// shows it, once a second while the page is visible.
import { useSyncExternalStore } from 'react';
import type { Plan } from '../api/records';
import { countdownSeconds, getRenderNow, subscribeRenderClock } from './clock';
import { useAppStore } from './context';

export function useRenderNow(): number {
  return useSyncExternalStore(subscribeRenderClock, getRenderNow, getRenderNow);
}

/** Seconds left on the plan's 5-hour countdown (0 when it has run out). */
export function usePlanCountdown(plan: Plan): number {
  const { countdownEnds } = useAppStore();
  const now = useRenderNow();
  return countdownSeconds(plan, countdownEnds, now);
}

/** "HH:MM:SS" for a number of seconds. */
export function formatCountdown(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(Math.floor(s / 3600))}:${pad(Math.floor((s % 3600) / 60))}:${pad(s % 60)}`;
}
