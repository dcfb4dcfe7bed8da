// The pace: samples recorded by plan reloads on a fake clock, and the forecast they give.
import { describe, expect, it } from 'vitest';
import { forecast, keepPlans, parseSampleBook, recordSample, sampleKey, type SampleBook } from './pace';

const T0 = Date.UTC(2026, 11, 18, 10, 0, 0);
const MIN = 60_000;
const RESET = T0 + 120 * MIN;

/** Feeds (minute, percent) reloads of plan "p" (5-hour window, reset at RESET unless given). */
type Step = [minute: number, percent: number, resetsAt?: number | null];
function feed(steps: Step[], book: SampleBook = {}): SampleBook {
  for (const [minute, percent, resetsAt] of steps) book = recordSample(book, 'p', '5h', percent, resetsAt === undefined ? RESET : resetsAt, T0 + minute * MIN);
  return book;
}
const entry = (book: SampleBook) => book[sampleKey('p', '5h')];

describe('forecast', () => {
  const cases: Array<{ name: string; steps: Step[]; at: number; now: number; want: unknown }> = [
    { name: 'one sample: none', steps: [[0, 80]], at: 0, now: 80, want: null },
    { name: 'samples under five minutes apart: none', steps: [[0, 80], [4, 70]], at: 4, now: 70, want: null },
    { name: 'five minutes without consumption: none', steps: [[0, 80], [10, 80]], at: 10, now: 80, want: null },
    // 80 -> 70 in 10 min: 1 %/min, 70 % left -> out at minute 80, reset at 120: 40 min early
    { name: 'fast use runs out before the reset', steps: [[0, 80], [10, 70]], at: 10, now: 70, want: { kind: 'runsOut', runsOutAt: T0 + 80 * MIN, beforeResetMs: 40 * MIN } },
    // 80 -> 78 in 10 min: 0.2 %/min, 78 % left lasts 390 min > reset
    { name: 'slow use lasts until the reset', steps: [[0, 80], [10, 78]], at: 10, now: 78, want: { kind: 'lasts', resetsAt: RESET } },
    // the percent stays at 70 from minute 10 to 30: the rate falls to 10 % in 30 min
    { name: 'a pause slows the pace', steps: [[0, 80], [10, 70], [30, 70]], at: 30, now: 70, want: { kind: 'lasts', resetsAt: RESET } },
    { name: 'spent: no forecast (the spent alert speaks)', steps: [[0, 10], [10, 0]], at: 10, now: 0, want: null },
    // reset in the middle: 80 -> 40, then back to 100 at minute 60; only the new window counts
    { name: 'a reset in the middle starts over', steps: [[0, 80], [30, 40], [60, 100, RESET + 300 * MIN], [62, 95, RESET + 300 * MIN]], at: 62, now: 95, want: null },
    { name: 'after a reset, new samples forecast again', steps: [[0, 80], [30, 40], [60, 100, T0 + 200 * MIN], [70, 90, T0 + 200 * MIN]], at: 70, now: 90, want: { kind: 'runsOut', runsOutAt: T0 + 160 * MIN, beforeResetMs: 40 * MIN } },
    { name: 'no reset time: the run-out time alone', steps: [[0, 80, null], [10, 70, null]], at: 10, now: 70, want: { kind: 'runsOut', runsOutAt: T0 + 80 * MIN, beforeResetMs: null } },
  ];
  it.each(cases)('$name', ({ steps, at, now, want }) => {
    expect(forecast(entry(feed(steps)), now, T0 + at * MIN)).toEqual(want);
  });

  it('a window past its reset time starts over at the next reload', () => {
    const book = feed([[0, 80], [10, 70], [121, 70]]);
    expect(entry(book).startedAt).toBe(T0 + 121 * MIN);
    expect(forecast(entry(book), 70, T0 + 121 * MIN)).toBeNull();
  });
});

describe('recordSample', () => {
  it('keeps only changes of the percent and returns the same book when nothing changed', () => {
    const book = feed([[0, 80], [1, 80]]);
    expect(recordSample(book, 'p', '5h', 80, RESET, T0 + 2 * MIN)).toBe(book);
    expect(entry(feed([[3, 75]], book)).samples).toEqual([
      { at: T0, percent: 80 },
      { at: T0 + 3 * MIN, percent: 75 },
    ]);
  });

  it('keeps the windows of each plan apart (a plan switch does not mix samples)', () => {
    let book = recordSample({}, 'a', '5h', 90, RESET, T0);
    book = recordSample(book, 'b', '5h', 40, RESET, T0 + 5 * MIN);
    book = recordSample(book, 'a', '5h', 80, RESET, T0 + 10 * MIN);
    expect(forecast(book[sampleKey('a', '5h')], 80, T0 + 10 * MIN)).toEqual({ kind: 'runsOut', runsOutAt: T0 + 90 * MIN, beforeResetMs: 30 * MIN });
    expect(forecast(book[sampleKey('b', '5h')], 40, T0 + 10 * MIN)).toBeNull();
    expect(Object.keys(keepPlans(book, ['b']))).toEqual([sampleKey('b', '5h')]);
  });

  it('survives a restart through its stored text, and ignores a damaged one', () => {
    const stored = JSON.stringify(feed([[0, 80]]));
    const book = feed([[10, 70]], parseSampleBook(stored));
    expect(forecast(entry(book), 70, T0 + 10 * MIN)?.kind).toBe('runsOut');
    expect(parseSampleBook('{not json')).toEqual({});
    expect(parseSampleBook('{"p|5h":{"startedAt":"x","samples":[]}}')).toEqual({});
  });
});
