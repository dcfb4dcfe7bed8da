// Geometry of the 24-hour request chart: an 800 × 220 drawing with a 730 × 150 plot area.
import type { HourlyPoint } from '../../api/records';

export const CHART_WIDTH = 800;
export const CHART_HEIGHT = 220;
export const MARGIN_LEFT = 35;
export const MARGIN_RIGHT = 35;
export const MARGIN_TOP = 30;
export const MARGIN_BOTTOM = 40;
export const PLOT_WIDTH = CHART_WIDTH - MARGIN_LEFT - MARGIN_RIGHT; // 730
export const PLOT_HEIGHT = CHART_HEIGHT - MARGIN_TOP - MARGIN_BOTTOM; // 150
export const BASE_Y = MARGIN_TOP + PLOT_HEIGHT; // 180
export const HIT_RADIUS = 14;

export interface ChartPoint {
  x: number;
  y: number;
  point: HourlyPoint;
}

/** The scale's top: the largest hourly request count, at least 10. */
export function scaleTop(points: readonly HourlyPoint[]): number {
  return points.reduce((top, p) => Math.max(top, p.requests), 10);
}

/**
 * Point i of n at x = 35 + i / (n − 1) × 730, y = 180 − requests / top × 150. A single point (where
 * n − 1 is 0) stands at the left edge instead of at an undefined position.
 */
export function chartPoints(points: readonly HourlyPoint[]): ChartPoint[] {
  const top = scaleTop(points);
  const n = points.length;
  return points.map((point, i) => ({
    x: MARGIN_LEFT + (n > 1 ? (i / (n - 1)) * PLOT_WIDTH : 0),
    y: BASE_Y - (point.requests / top) * PLOT_HEIGHT,
    point,
  }));
}

const fmt = (v: number) => String(Math.round(v * 100) / 100);

/** A cubic Bézier through the points; both control points of a segment sit at its middle x. */
export function curvePath(pts: readonly ChartPoint[]): string {
  if (pts.length === 0) return '';
  let d = `M ${fmt(pts[0]!.x)} ${fmt(pts[0]!.y)}`;
  for (let i = 1; i < pts.length; i++) {
    const a = pts[i - 1]!;
    const b = pts[i]!;
    const mx = (a.x + b.x) / 2;
    d += ` C ${fmt(mx)} ${fmt(a.y)}, ${fmt(mx)} ${fmt(b.y)}, ${fmt(b.x)} ${fmt(b.y)}`;
  }
  return d;
}

/** The curve closed down to the base line: the area under it. */
export function areaPath(pts: readonly ChartPoint[]): string {
  if (pts.length === 0) return '';
  const first = pts[0]!;
  const last = pts[pts.length - 1]!;
  return `${curvePath(pts)} L ${fmt(last.x)} ${BASE_Y} L ${fmt(first.x)} ${BASE_Y} Z`;
}

export interface GridLine {
  y: number;
  label: number;
}

/** Five dashed lines at 0, 25, 50, 75 and 100 % of the top, labelled with the rounded value. */
export function gridLines(top: number): GridLine[] {
  return [0, 25, 50, 75, 100].map((pct) => ({
    y: BASE_Y - (pct / 100) * PLOT_HEIGHT,
    label: Math.round((top * pct) / 100),
  }));
}

/** Index of the first point with the largest count (−1 for no points). */
export function peakIndex(points: readonly HourlyPoint[]): number {
  let best = -1;
  points.forEach((p, i) => {
    if (best < 0 || p.requests > points[best]!.requests) best = i;
  });
  return best;
}

/** Hour labels stand under every third point and under the last one. */
export function hasHourLabel(i: number, n: number): boolean {
  return i % 3 === 0 || i === n - 1;
}

/** Tooltip position in percent of the drawing: the point's x, its height less 15 % (at least 10 %). */
export function tooltipPosition(pt: { x: number; y: number }): { leftPct: number; topPct: number } {
  return {
    leftPct: (pt.x / CHART_WIDTH) * 100,
    topPct: Math.max(10, (pt.y / CHART_HEIGHT) * 100 - 15),
  };
}
