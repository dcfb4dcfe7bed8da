import { describe, expect, it } from 'vitest';
import type { HourlyPoint } from '../../api/records';
import { areaPath, chartPoints, curvePath, gridLines, hasHourLabel, peakIndex, scaleTop, tooltipPosition } from './chartGeometry';

const hours = (counts: number[]): HourlyPoint[] =>
  counts.map((requests, h) => ({ hour: `${String(h).padStart(2, '0')}:00`, requests, tokens: requests * 100, latencyMs: 300 }));

describe('chart geometry', () => {
  it.each([
    [[0, 0, 0], 10],
    [[3, 9, 2], 10],
    [[3, 10, 2], 10],
    [[3, 42, 2], 42],
  ])('scale top of %j is %d', (counts, top) => {
    expect(scaleTop(hours(counts))).toBe(top);
  });

  it('places 24 points across the 730-unit plot and scales heights to the top', () => {
    const counts = Array.from({ length: 24 }, (_, i) => (i === 5 ? 40 : i === 12 ? 20 : 0));
    const pts = chartPoints(hours(counts));
    expect(pts[0]).toMatchObject({ x: 35, y: 180 });
    expect(pts[23]!.x).toBeCloseTo(765, 10);
    expect(pts[1]!.x).toBeCloseTo(35 + 730 / 23, 10);
    expect(pts[5]!.y).toBe(30); // the peak touches the top of the plot
    expect(pts[12]!.y).toBe(105); // half the top: 180 − 75
  });

  it('draws counts below 10 against a top of 10', () => {
    const pts = chartPoints(hours([5, 0]));
    expect(pts[0]!.y).toBe(105);
    expect(pts[1]).toMatchObject({ x: 765, y: 180 });
  });

  it('puts both control points of a segment at its middle x, at the start and end heights', () => {
    const pts = chartPoints(hours([10, 0, 5]));
    expect(curvePath(pts)).toBe('M 35 30 C 217.5 30, 217.5 180, 400 180 C 582.5 180, 582.5 105, 765 105');
    expect(areaPath(pts)).toBe(`${curvePath(pts)} L 765 180 L 35 180 Z`);
  });

  it('labels five grid lines with the rounded share of the top', () => {
    expect(gridLines(42)).toEqual([
      { y: 180, label: 0 },
      { y: 142.5, label: 11 },
      { y: 105, label: 21 },
      { y: 67.5, label: 32 },
      { y: 30, label: 42 },
    ]);
  });

  it.each([
    [[1, 7, 3, 7], 1],
    [[0, 0], 0],
    [[], -1],
  ])('peak of %j is point %d', (counts, index) => {
    expect(peakIndex(hours(counts))).toBe(index);
  });

  it('labels every third hour and the last one', () => {
    const labelled = Array.from({ length: 24 }, (_, i) => i).filter((i) => hasHourLabel(i, 24));
    expect(labelled).toEqual([0, 3, 6, 9, 12, 15, 18, 21, 23]);
  });

  it.each([
    [{ x: 400, y: 110 }, { leftPct: 50, topPct: 35 }],
    [{ x: 35, y: 30 }, { leftPct: 4.375, topPct: 10 }],
  ])('tooltip of %j sits at %j', (pt, pos) => {
    const got = tooltipPosition(pt);
    expect(got.leftPct).toBeCloseTo(pos.leftPct, 6);
    expect(got.topPct).toBeCloseTo(pos.topPct, 6);
  });
});
