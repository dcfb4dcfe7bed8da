// Alert rules over a sequence of plan reloads on a fake clock: each alert once per window and plan.
import { describe, expect, it } from 'vitest';
import { toPlan } from '../api/mapping';
import type { StorePlan } from '../api/records';
import type { WireSubscription } from '../api/types';
import { parseSampleBook, recordSample, windowFigures, type SampleBook } from './pace';
import { ALL_ALERTS_ON, EMPTY_FIRED, evaluateAlerts, parseFiredBook, type AlertSettings, type FiredBook } from './quotaAlerts';

const T0 = Date.UTC(2026, 11, 18, 10, 0, 0);
const MIN = 60_000;
const DAY = 86_400_000;
const iso = (ms: number) => new Date(ms).toISOString();

/** A week plan: 5-hour remaining `five` %, weekly remaining `week` %. */
function wire(id: string, five: number, week = 100, extra: Partial<WireSubscription> = {}): WireSubscription {
  return {
    subscription_id: id,
    plan_id: 'plan_week_pro',
    plan_name: `Plan ${id}`,
    status: 'ACTIVE',
    expires_at: iso(T0 + 20 * DAY),
    api_key: `sk-${id}`,
    remaining_percent: five,
    quota_utilization_percent: 100 - five,
    window_resets_at: iso(T0 + 240 * MIN),
    weekly_quota_usd: 50,
    weekly_consumed_usd: (50 * (100 - week)) / 100,
    weekly_resets_at: iso(T0 + 3 * DAY),
    ...extra,
  } as WireSubscription;
}

interface Reload {
  minute: number;
  subs: WireSubscription[];
  defaultId?: string;
  balance?: number;
}

/** Runs reloads as the store does (samples first, then the rules); gives the alerts of each reload. */
function run(reloads: Reload[], settings: AlertSettings = ALL_ALERTS_ON, start: { book?: SampleBook; fired?: FiredBook } = {}) {
  let book = start.book ?? {};
  let fired = start.fired ?? EMPTY_FIRED;
  const said: string[][] = [];
  const store: StorePlan[] = [{ id: 'plan_week_pro', price: '$29.90' } as StorePlan];
  for (const r of reloads) {
    const now = T0 + r.minute * MIN;
    const plans = r.subs.map((s) => toPlan(s, s.subscription_id === (r.defaultId ?? r.subs[0].subscription_id), 'a@b.c', now));
    for (const p of plans) {
      for (const w of ['5h', 'weekly'] as const) {
        const f = windowFigures(p, w);
        if (f) book = recordSample(book, p.id, w, f.percent, f.resetsAt, now);
      }
    }
    const out = evaluateAlerts({ plans, defaultPlanId: r.defaultId ?? r.subs[0].subscription_id ?? null, storePlans: store, balance: r.balance ?? 100, book, fired, settings, now });
    fired = out.fired;
    said.push(
      out.alerts.map((a) =>
        a.kind === 'low' ? `low${a.threshold}:${a.window}` : a.kind === 'spent' ? `spent:${a.window}:${a.alternative?.id ?? '-'}` : a.kind === 'ending' ? `ending${a.days}` : `${a.kind}${'window' in a ? `:${a.window}` : ''}`,
      ),
    );
  }
  return { said, book, fired };
}

describe('evaluateAlerts', () => {
  it.each([
    { name: 'plenty left: nothing', reloads: [[0, 90]], want: [[]] },
    { name: 'below 20 % once, not again in the same window', reloads: [[0, 30], [1, 19], [2, 15]], want: [[], ['low20:5h'], []] },
    { name: 'straight below 5 %: only the 5 % alert', reloads: [[0, 4]], want: [['low5:5h']] },
    { name: '20 % then 5 %', reloads: [[0, 19], [1, 4], [2, 3]], want: [['low20:5h'], ['low5:5h'], []] },
    { name: 'spent once, then reset once when it comes back', reloads: [[0, 0], [1, 0], [2, 100], [3, 100]], want: [['spent:5h:-'], [], ['reset:5h'], []] },
    { name: 'low again after a reset: alerts again (a new window)', reloads: [[0, 19], [1, 100], [2, 19]], want: [['low20:5h'], [], ['low20:5h']] },
  ])('5-hour window: $name', ({ reloads, want }) => {
    expect(run(reloads.map(([minute, five]) => ({ minute, subs: [wire('a', five)] }))).said).toEqual(want);
  });

  it('names another active plan with quota left when a window is spent, never an expired or spent one', () => {
    const spentB = wire('b', 0);
    const expiredC = wire('c', 80, 100, { expires_at: iso(T0 - DAY) });
    const goodD = wire('d', 50);
    expect(run([{ minute: 0, subs: [wire('a', 0), spentB, expiredC, goodD] }]).said[0]).toContain('spent:5h:d');
    expect(run([{ minute: 0, subs: [wire('a', 0), spentB, expiredC] }]).said[0]).toContain('spent:5h:-');
  });

  it('watches the default plan: after a plan switch the new default is judged on its own windows', () => {
    const subs = [wire('a', 15), wire('b', 60)];
    const { said } = run([
      { minute: 0, subs, defaultId: 'b' },
      { minute: 1, subs, defaultId: 'a' },
      { minute: 2, subs, defaultId: 'b' },
      { minute: 3, subs, defaultId: 'a' },
    ]);
    expect(said).toEqual([[], ['low20:5h'], [], []]);
  });

  it('the weekly window alerts on its own', () => {
    expect(run([{ minute: 0, subs: [wire('a', 90, 18)] }]).said).toEqual([['low20:weekly']]);
  });

  it('pace: once when the samples say the window runs out before it resets', () => {
    // 90 -> 80 in 10 min: out at minute 90, the reset is at 240
    const { said } = run([
      { minute: 0, subs: [wire('a', 90)] },
      { minute: 4, subs: [wire('a', 86)] },
      { minute: 10, subs: [wire('a', 80)] },
      { minute: 15, subs: [wire('a', 75)] },
    ]);
    expect(said).toEqual([[], [], ['pace:5h'], []]);
  });

  it('plan end: 3 days, then 1 day, each once; a wallet that cannot pay the renewal once', () => {
    const ending = (days: number) => wire('a', 90, 100, { expires_at: iso(T0 + days * DAY) });
    const { said } = run([
      { minute: 0, subs: [ending(4)], balance: 10 },
      { minute: 1 * 24 * 60, subs: [ending(4)], balance: 10 },
      { minute: 1 * 24 * 60 + 1, subs: [ending(4)], balance: 10 },
      { minute: 3 * 24 * 60 + 1, subs: [ending(4)], balance: 10 },
    ]);
    expect(said).toEqual([[], ['ending3', 'renewal'], [], ['ending1']]);
    expect(run([{ minute: 0, subs: [ending(2)], balance: 30 }]).said).toEqual([['ending3']]);
  });

  it('a kind turned off is neither shown nor recorded', () => {
    const off = { ...ALL_ALERTS_ON, low: false };
    const first = run([{ minute: 0, subs: [wire('a', 15)] }], off);
    expect(first.said).toEqual([[]]);
    // turned on again later in the same window: the alert comes then
    expect(run([{ minute: 1, subs: [wire('a', 15)] }], ALL_ALERTS_ON, first).said).toEqual([['low20:5h']]);
  });

  it('a restart keeps what fired and the samples (through the stored text)', () => {
    const first = run([{ minute: 0, subs: [wire('a', 15)] }]);
    const restored = { book: parseSampleBook(JSON.stringify(first.book)), fired: parseFiredBook(JSON.stringify(first.fired)) };
    // no second 20 % alert; the pace from the sample before the restart: 1 % in 5 min, out long before the reset
    expect(run([{ minute: 5, subs: [wire('a', 14)] }], ALL_ALERTS_ON, restored).said).toEqual([['pace:5h']]);
    expect(parseFiredBook('garbage')).toEqual({ fired: {}, spent: {} });
  });
});
