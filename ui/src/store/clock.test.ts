import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Plan } from '../api/records';
import { anyCountdownRanOut, countdownEnds, countdownSeconds, getRenderNow, startTick, subscribeRenderClock } from './clock';

const plan = (id: string, seconds: number) => ({ id, resetCountdownSeconds: seconds, sliding5hQuota: { resetCountdownSeconds: seconds } }) as unknown as Plan;

afterEach(() => vi.useRealTimers());

describe('countdowns derived from end times', () => {
  it.each([
    // [seconds at load, elapsed ms, seconds shown]
    [90, 0, 90],
    [90, 500, 90],
    [90, 1000, 89],
    [90, 89_001, 1],
    [90, 90_000, 0],
    [90, 3_600_000, 0],
    [0, 0, 0],
  ])('%i s at load, %i ms later shows %i s', (seconds, elapsed, shown) => {
    const ends = countdownEnds([plan('p', seconds)], 1_000_000);
    expect(countdownSeconds(plan('p', seconds), ends, 1_000_000 + elapsed)).toBe(shown);
  });

  it.each([
    // [end, before, now, ran out]
    [5000, 4000, 5000, true],
    [5000, 4999, 6000, true],
    [5000, 5000, 6000, false], // already over at the last tick
    [5000, 3000, 4000, false],
  ])('end %i, last tick %i, now %i: ran out %s', (end, before, now, ranOut) => {
    expect(anyCountdownRanOut({ p: end }, before, now)).toBe(ranOut);
  });
});

describe('the tick', () => {
  it('reloads when a countdown runs out, and moves the render clock only while visible', () => {
    vi.useFakeTimers();
    let now = 0;
    let visible = true;
    const reload = vi.fn();
    const renders = vi.fn();
    const off = subscribeRenderClock(renders);
    const stop = startTick({ now: () => now, isSignedIn: () => true, ends: () => ({ p: 2500 }), reload, isVisible: () => visible });
    now = 1000;
    vi.advanceTimersByTime(1000);
    expect(reload).not.toHaveBeenCalled();
    expect(renders).toHaveBeenCalledTimes(1);
    expect(getRenderNow()).toBe(1000);
    visible = false;
    now = 3000;
    vi.advanceTimersByTime(1000); // the countdown ran out while hidden: still reloads
    expect(reload).toHaveBeenCalledTimes(1);
    now = 20_000;
    vi.advanceTimersByTime(10_000);
    expect(renders).toHaveBeenCalledTimes(1); // nothing re-renders while hidden
    stop();
    off();
  });

  it('sleeps while the page is hidden, waking only for the 30th-tick reload and a countdown\'s end', () => {
    vi.useFakeTimers();
    let now = 0;
    let visible = false;
    const visibility = new EventTarget();
    const setVisible = (next: boolean) => {
      visible = next;
      visibility.dispatchEvent(new Event('visibilitychange'));
    };
    const reloadsAt: number[] = [];
    const wakes = vi.fn(() => true);
    const renders = vi.fn();
    const off = subscribeRenderClock(renders);
    const stop = startTick({
      now: () => now,
      isSignedIn: wakes,
      ends: () => ({ p: 12_500 }),
      reload: () => reloadsAt.push(now),
      isVisible: () => visible,
      subscribeVisibility: (listener) => {
        visibility.addEventListener('visibilitychange', listener);
        return () => visibility.removeEventListener('visibilitychange', listener);
      },
    });
    const advance = (ms: number) => {
      for (let i = 0; i < ms / 500; i += 1) {
        now += 500;
        vi.advanceTimersByTime(500);
      }
    };
    advance(90_000);
    // hidden: woken at the countdown's end (13 s) and at the 30th, 60th and 90th tick, not every second
    expect(reloadsAt).toEqual([13_000, 30_000, 60_000, 90_000]);
    expect(wakes).toHaveBeenCalledTimes(4);
    expect(renders).not.toHaveBeenCalled();

    advance(10_000); // 100 s: shown again; the hidden ticks counted, so the next reload stays at 120 s
    setVisible(true);
    advance(19_000);
    expect(reloadsAt).toEqual([13_000, 30_000, 60_000, 90_000]);
    advance(1_000);
    expect(reloadsAt).toEqual([13_000, 30_000, 60_000, 90_000, 120_000]);
    expect(renders).toHaveBeenCalledTimes(20); // shown: every second again

    stop();
    advance(60_000);
    expect(reloadsAt).toHaveLength(5);
    off();
  });
});

