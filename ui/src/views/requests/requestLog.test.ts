import { describe, expect, it, vi } from 'vitest';
import type { RequestLogEntry } from '../../bridge/proxy';
import { chartGeometry, CHART, countText, durationText, mergeEntries, niceTop, perMinute, startPolling, type PollingEnvironment } from './requestLog';

const entry = (id: number, time_ms: number, tokens: [number | null, number | null] = [10, 5]): RequestLogEntry => ({
  id, time_ms, tool: 'codex', user_agent: 'codex_cli_rs/0.1', model: 'gpt-a', plan_id: 'a', plan_name: 'Plan A', status: 200,
  ttfb_ms: 120, duration_ms: 900, input_tokens: tokens[0], output_tokens: tokens[1], failed_over_from: '', error: '',
});

describe('mergeEntries', () => {
  it.each([
    ['new entries go after the known ones', [1, 2], [3, 4], 10, [1, 2, 3, 4]],
    ['entries already known are not added twice', [1, 2, 3], [2, 3, 4], 10, [1, 2, 3, 4]],
    ['out of order polls are sorted by id', [], [5, 3, 4], 10, [3, 4, 5]],
    ['only the last `limit` are kept', [1, 2, 3], [4, 5], 3, [3, 4, 5]],
    ['nothing new keeps the same list', [1, 2], [1], 10, [1, 2]],
  ])('%s', (_n, known, polled, limit, ids) => {
    const merged = mergeEntries(known.map((i) => entry(i, 0)), polled.map((i) => entry(i, 0)), limit);
    expect(merged.map((e) => e.id)).toEqual(ids);
  });

  it('answers the same array when nothing is new (no re-render)', () => {
    const known = [entry(1, 0)];
    expect(mergeEntries(known, [entry(1, 0)])).toBe(known);
  });
});

describe('perMinute', () => {
  const now = Date.UTC(2026, 11, 18, 4, 30, 20);
  const minute = 60_000;
  it('counts requests and tokens in their minute; older than the window and unknown tokens add nothing', () => {
    const buckets = perMinute(
      [
        entry(1, now, [100, 20]),
        entry(2, now - 5_000, [null, null]),
        entry(3, now - minute, [1, 1]),
        entry(4, now - 3 * minute, [7, null]),
        entry(5, now - 10 * minute), // outside a 3-minute window... and the 5-minute one
      ],
      now,
      5,
    );
    expect(buckets.map((b) => [b.requests, b.tokens])).toEqual([[0, 0], [1, 7], [0, 0], [1, 2], [2, 120]]);
    expect(buckets[4]!.start).toBe(Date.UTC(2026, 11, 18, 4, 30, 0));
    expect(buckets[0]!.start).toBe(Date.UTC(2026, 11, 18, 4, 26, 0));
  });
});

describe('chart geometry', () => {
  it.each([
    [0, 1, 1], [3, 5, 5], [7, 1, 10], [11, 1, 20], [180, 1, 200], [499, 1, 500], [501, 1, 1000],
  ])('niceTop(%d, floor %d) = %d', (v, floor, top) => expect(niceTop(v, floor)).toBe(top));

  it('a bar reaches the top of the plot at the scale top; no tokens draw no line', () => {
    const g = chartGeometry([
      { start: 0, requests: 5, tokens: 0 },
      { start: 1, requests: 0, tokens: 0 },
    ]);
    expect(g.requestTop).toBe(5);
    expect(g.bars[0]!.y).toBe(CHART.top);
    expect(g.bars[1]!.height).toBe(0);
    expect(g.tokenPath).toBe('');
  });

  it('the tokens line follows its own scale', () => {
    const g = chartGeometry([
      { start: 0, requests: 1, tokens: 1000 },
      { start: 1, requests: 1, tokens: 500 },
    ]);
    const base = CHART.height - CHART.bottom;
    expect(g.tokenTop).toBe(1000);
    const ys = g.tokenPath.split(' ').filter((_, i) => i % 3 === 2).map(Number);
    expect(ys).toEqual([CHART.top, (CHART.top + base) / 2]);
  });
});

describe('durationText', () => {
  it.each([
    [null, '—'], [0, '0 ms'], [850.4, '850 ms'], [1000, '1.0 s'], [12_345, '12.3 s'],
  ])('%s -> %s', (ms, text) => expect(durationText(ms)).toBe(text));
});

describe('countText', () => {
  it.each([
    [null, 0, '—'], [1234.4, 0, '1,234'], [2.5, 1, '2.5'], [2.5, 0, '3'], [5, 1, '5'],
  ] as const)('%s with %d decimals -> %s', (n, d, text) => expect(countText(n, d)).toBe(text));
});

describe('startPolling', () => {
  function env(visible: boolean) {
    const listeners = new Set<() => void>();
    const timers = new Map<number, () => void>();
    let next = 1;
    const e: PollingEnvironment & { visible: boolean; timers: Map<number, () => void>; flip(v: boolean): void } = {
      visible,
      timers,
      isVisible: () => e.visible,
      subscribeVisibility: (l) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      setInterval: (fn) => {
        timers.set(next, fn);
        return next++;
      },
      clearInterval: (h) => timers.delete(h as number),
      flip(v) {
        e.visible = v;
        for (const l of listeners) l();
      },
    };
    return e;
  }

  it('polls at once and on its timer while shown, holds no timer while hidden, and polls again when shown', () => {
    const poll = vi.fn();
    const e = env(true);
    const stop = startPolling(poll, e);
    expect(poll).toHaveBeenCalledTimes(1);
    expect(e.timers.size).toBe(1);
    e.flip(false);
    expect(e.timers.size).toBe(0);
    e.flip(false);
    expect(poll).toHaveBeenCalledTimes(1);
    e.flip(true);
    expect(poll).toHaveBeenCalledTimes(2);
    expect(e.timers.size).toBe(1);
    stop();
    expect(e.timers.size).toBe(0);
    e.flip(true);
    expect(poll).toHaveBeenCalledTimes(2);
  });

  it('started while hidden: nothing until shown', () => {
    const poll = vi.fn();
    const e = env(false);
    startPolling(poll, e);
    expect(poll).not.toHaveBeenCalled();
    expect(e.timers.size).toBe(0);
  });
});
