import { describe, expect, it } from 'vitest';
import { zeroKpi } from '../../api/mapping';
import { cacheHitRate, cachedText, compactNumber, withSeparators } from './format';

describe('number texts', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1.0k'],
    [1250, '1.3k'],
    [999_999, '1000.0k'],
    [1_000_000, '1.00M'],
    [2_345_678, '2.35M'],
  ])('compact %d is %s', (n, text) => {
    expect(compactNumber(n)).toBe(text);
  });

  it.each([
    [0, '0'],
    [1234, '1,234'],
    [1234567, '1,234,567'],
  ])('%d with separators is %s', (n, text) => {
    expect(withSeparators(n)).toBe(text);
  });

  it.each([
    [999, '999'],
    [1000, '1.0k'],
    [15320, '15.3k'],
  ])('cached %d is %s', (n, text) => {
    expect(cachedText(n)).toBe(text);
  });

  it.each([
    ['the KPI rate when above 0', { cacheHitRatePercent: 37.5, cache: 1, input: 1000 }, 37.5],
    ['cache / input when the KPI has none', { cacheHitRatePercent: 0, cache: 250, input: 1000 }, 25],
    ['at most 100', { cacheHitRatePercent: 0, cache: 5000, input: 1000 }, 100],
    ['one decimal', { cacheHitRatePercent: 0, cache: 1, input: 3 }, 33.3],
    ['0 without input', { cacheHitRatePercent: 0, cache: 50, input: 0 }, 0],
  ])('hit rate: %s', (_, k, rate) => {
    const kpi = zeroKpi();
    kpi.cacheHitRatePercent = k.cacheHitRatePercent;
    kpi.cacheDetail.cache = k.cache;
    kpi.tokensDetail.input = k.input;
    expect(cacheHitRate(kpi)).toBe(rate);
  });
});
