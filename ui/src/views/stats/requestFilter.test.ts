import { describe, expect, it } from 'vitest';
import type { RequestLog } from '../../api/records';
import { filterLogs, logPage, planCategory } from './requestFilter';

const log = (planName: string, planTier: string, id = 'r'): RequestLog => ({
  id, timestamp: 0, time: '', date: '', planName, planTier, model: 'm', inputTokens: 0, outputTokens: 0,
  totalTokens: 0, cachedTokens: 0, latencyMs: 0, statusCode: 200, statusText: 'OK', isStream: false,
});

describe('request filter', () => {
  it.each([
    ['PLUS 旗舰', 'PRO_5H', 'monthly'],
    ['x', 'PRO_4H', 'monthly'],
    ['包月畅享', 'OTHER', 'monthly'],
    ['Pro MONTHLY', 'OTHER', 'monthly'],
    ['冲刺', 'WEEK_PRO', 'weekly'],
    ['Weekly sprint', 'OTHER', 'weekly'],
    ['周卡', 'OTHER', 'weekly'],
    ['体验', 'DAY_PASS', 'daily'],
    ['一天通行', 'OTHER', 'daily'],
    ['Day pass', 'OTHER', 'daily'],
    ['Enterprise', 'UNLIMITED', null],
  ])('%s (%s) is %s', (name, tier, category) => {
    expect(planCategory({ planName: name, planTier: tier })).toBe(category);
  });

  it('filters by category and keeps every row for "all"', () => {
    const logs = [log('月卡', 'X', 'a'), log('周卡', 'X', 'b'), log('Enterprise', 'X', 'c')];
    expect(filterLogs(logs, 'all').map((l) => l.id)).toEqual(['a', 'b', 'c']);
    expect(filterLogs(logs, 'weekly').map((l) => l.id)).toEqual(['b']);
    expect(filterLogs(logs, 'daily')).toEqual([]);
  });

  it.each([
    [0, 1, { page: 1, pages: 1, start: 0, end: 0 }],
    [25, 3, { page: 3, pages: 3, start: 21, end: 25 }],
    [25, 2, { page: 2, pages: 3, start: 11, end: 20 }],
    [12, 3, { page: 2, pages: 2, start: 11, end: 12 }], // the filter shrank the list: clamped
  ])('%d rows on page %d', (count, page, expected) => {
    const rows = Array.from({ length: count }, (_, i) => log('月', 'X', `r${i}`));
    expect(logPage(rows, page)).toMatchObject(expected);
  });
});
