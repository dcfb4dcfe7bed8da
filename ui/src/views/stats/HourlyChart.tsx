// The 24-hour request curve as SVG: an 800 × 220 drawing, plot 730 × 150 (see chartGeometry).
import { useId, useMemo, useState } from 'react';
import type { HourlyPoint } from '../../api/records';
import { useI18n } from '../useI18n';
import {
  BASE_Y,
  CHART_HEIGHT,
  CHART_WIDTH,
  HIT_RADIUS,
  MARGIN_LEFT,
  PLOT_WIDTH,
  areaPath,
  chartPoints,
  curvePath,
  gridLines,
  hasHourLabel,
  peakIndex,
  scaleTop,
  tooltipPosition,
} from './chartGeometry';
import { withSeparators } from './format';

export function HourlyChart({ points }: { points: readonly HourlyPoint[] }) {
  const { t } = useI18n();
  const gradientId = `chart-fill-${useId().replace(/:/g, '')}`;
  const [hovered, setHovered] = useState<number | null>(null);
  const pts = useMemo(() => chartPoints(points), [points]);
  const top = scaleTop(points);
  const peak = peakIndex(points);
  const hover = hovered !== null ? pts[hovered] : undefined;
  const tip = hover ? tooltipPosition(hover) : null;

  return (
    <div className="relative w-full" data-testid="hourly-chart">
      <svg viewBox={`0 0 ${CHART_WIDTH} ${CHART_HEIGHT}`} className="block h-auto w-full overflow-visible" role="img">
        <defs>
          <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
            <stop offset="0%" stopColor="#8b5cf6" stopOpacity="0.35" />
            <stop offset="100%" stopColor="#8b5cf6" stopOpacity="0" />
          </linearGradient>
        </defs>
        {gridLines(top).map((g) => (
          <g key={g.y} data-testid="chart-grid">
            <line x1={MARGIN_LEFT} x2={MARGIN_LEFT + PLOT_WIDTH} y1={g.y} y2={g.y} strokeDasharray="4 4" className="stroke-slate-200 dark:stroke-slate-700" />
            <text x={MARGIN_LEFT - 8} y={g.y + 3} textAnchor="end" className="fill-slate-400 text-[10px]">
              {g.label}
            </text>
          </g>
        ))}
        {pts.length > 0 && (
          <>
            <path d={areaPath(pts)} fill={`url(#${gradientId})`} />
            <path d={curvePath(pts)} fill="none" stroke="#8b5cf6" strokeWidth={2.5} strokeLinecap="round" data-testid="chart-curve" />
          </>
        )}
        {hover && <line x1={hover.x} x2={hover.x} y1={hover.y} y2={BASE_Y} strokeDasharray="3 3" className="stroke-violet-400" data-testid="chart-hover-line" />}
        {pts.map((p, i) => (
          <g key={p.point.hour + i}>
            <circle
              cx={p.x}
              cy={p.y}
              r={i === peak ? 5.5 : hovered === i ? 4.5 : 3}
              data-testid={i === peak ? 'chart-peak' : 'chart-point'}
              data-requests={p.point.requests}
              className={i === peak ? 'fill-violet-600 stroke-white dark:stroke-slate-900' : 'fill-white stroke-violet-500 dark:fill-slate-900'}
              strokeWidth={2}
            />
            {hasHourLabel(i, pts.length) && (
              <text x={p.x} y={BASE_Y + 20} textAnchor="middle" className="fill-slate-400 text-[10px]" data-testid="chart-hour-label">
                {p.point.hour}
              </text>
            )}
            <circle
              cx={p.x}
              cy={p.y}
              r={HIT_RADIUS}
              fill="transparent"
              data-testid="chart-hit"
              onMouseEnter={() => setHovered(i)}
              onMouseLeave={() => setHovered((h) => (h === i ? null : h))}
            />
          </g>
        ))}
      </svg>
      {hover && tip && (
        <div
          className="pointer-events-none absolute z-10 -translate-x-1/2 -translate-y-full whitespace-nowrap rounded-lg border border-border bg-white/95 px-3 py-2 text-[11px] shadow-lg dark:bg-slate-900/95"
          style={{ left: `${tip.leftPct}%`, top: `${tip.topPct}%` }}
          data-testid="chart-tooltip"
        >
          <div className="font-semibold text-slate-800 dark:text-slate-100">{hover.point.hour}</div>
          <div className="text-violet-600 dark:text-violet-300">{t('cockpit.analytics.tipCalls', { count: withSeparators(hover.point.requests) })}</div>
          <div className="text-slate-500 dark:text-slate-400">
            {t('cockpit.analytics.tipTokens')} {withSeparators(hover.point.tokens)}
          </div>
          <div className="text-slate-500 dark:text-slate-400">
            {t('cockpit.analytics.tipLatency')} {hover.point.latencyMs} ms
          </div>
        </div>
      )}
    </div>
  );
}
