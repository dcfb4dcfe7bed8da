// Usage statistics (tab "analytics"): range buttons, KPI cards, the 24-hour chart and the request log.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Activity, ChevronLeft, ChevronRight, Clock, Database, LogIn, RefreshCw, Zap } from 'lucide-react';
import { emptyTrend, getUserAnalytics, getUserRequests, zeroKpi } from '../../api/mapping';
import type { AnalyticsKpi, HourlyPoint, RequestLog } from '../../api/records';
import type { AnalyticsRange } from '../../api/types';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import { HourlyChart } from './HourlyChart';
import { cacheHitRate, cachedText, clockTime, compactNumber, successRateText, withSeparators } from './format';
import { startStatsReloads } from './reloads';
import { PLAN_FILTERS, filterLogs, logPage, planCategory, type PlanFilter } from './requestFilter';
import { peakIndex } from './chartGeometry';

const RANGES: ReadonlyArray<{ id: AnalyticsRange; key: string }> = [
  { id: 'today', key: 'rangeToday' },
  { id: '3d', key: 'range3d' },
  { id: '7d', key: 'range7d' },
  { id: '30d', key: 'range30d' },
];

const FILTER_KEYS: Record<PlanFilter, string> = { all: 'filterAll', monthly: 'filterMonthly', weekly: 'filterWeekly', daily: 'filterDaily' };

const card = 'rounded-2xl border border-border bg-card shadow-sm';

function planBadgeClass(log: RequestLog): string {
  switch (planCategory(log)) {
    case 'monthly':
      return 'bg-violet-50 text-violet-700 ring-violet-200 dark:bg-violet-500/10 dark:text-violet-300 dark:ring-violet-500/30';
    case 'weekly':
      return 'bg-sky-50 text-sky-700 ring-sky-200 dark:bg-sky-500/10 dark:text-sky-300 dark:ring-sky-500/30';
    case 'daily':
      return 'bg-amber-50 text-amber-700 ring-amber-200 dark:bg-amber-500/10 dark:text-amber-300 dark:ring-amber-500/30';
    default:
      return 'bg-slate-100 text-slate-600 ring-slate-200 dark:bg-slate-500/10 dark:text-slate-300 dark:ring-slate-500/30';
  }
}

function Kpi({ icon, label, value, children, tag }: { icon: React.ReactNode; label: string; value: string; children?: React.ReactNode; tag?: React.ReactNode }) {
  return (
    <div className={`${card} p-4`} data-testid="kpi-card">
      <div className="flex items-center justify-between gap-2">
        <div className="flex items-center gap-2 text-xs font-medium text-slate-500 dark:text-slate-400">
          {icon}
          {label}
        </div>
        {tag}
      </div>
      <div className="mt-2 text-2xl font-bold tabular-nums tracking-tight text-slate-900 dark:text-white" data-testid="kpi-value">
        {value}
      </div>
      <div className="mt-1.5 flex flex-wrap items-center gap-x-1.5 text-[11px] text-slate-400">{children}</div>
    </div>
  );
}

export default function StatsView() {
  const store = useAppStore();
  const { t } = useI18n();
  const tr = useCallback((k: string, p?: Record<string, string | number>) => t(`cockpit.analytics.${k}`, p), [t]);
  const signedIn = store.user.isLoggedIn;
  const [range, setRange] = useState<AnalyticsRange>('today');
  const [loading, setLoading] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [kpi, setKpi] = useState<AnalyticsKpi>(zeroKpi);
  const [trend, setTrend] = useState<HourlyPoint[]>(emptyTrend);
  const [logs, setLogs] = useState<RequestLog[]>([]);
  /** Why the last load failed; null after one that worked (zeros then mean "no calls"). */
  const [loadError, setLoadError] = useState<string | null>(null);
  const [filter, setFilter] = useState<PlanFilter>('all');
  const [page, setPage] = useState(1);
  const seq = useRef(0);

  const load = useCallback(
    async (r: AnalyticsRange, manual: boolean) => {
      const mine = ++seq.current;
      if (!signedIn) {
        setKpi(zeroKpi());
        setTrend(emptyTrend());
        setLogs([]);
        setLoadError(null);
        return;
      }
      if (manual) setRefreshing(true);
      else setLoading(true);
      try {
        const [summary, requests] = await Promise.all([getUserAnalytics(r), getUserRequests(1, 50)]);
        if (mine !== seq.current) return;
        setKpi(summary.kpi);
        setTrend(summary.hourlyTrend);
        setLogs(requests.logs);
        setLoadError(summary.error ?? requests.error ?? null);
      } catch (error) {
        console.error('[AnalyticsTab] 加载个人统计数据失败:', error);
        if (mine === seq.current) setLoadError(error instanceof Error ? error.message : String(error));
      } finally {
        if (mine === seq.current) {
          setRefreshing(false);
          setLoading(false);
        }
      }
    },
    [signedIn],
  );

  useEffect(() => {
    void load(range, false);
  }, [load, range]);

  useEffect(() => {
    if (!signedIn) return undefined;
    return startStatsReloads(() => void load(range, false));
  }, [signedIn, load, range]);

  const filtered = useMemo(() => filterLogs(logs, filter), [logs, filter]);
  const view = logPage(filtered, page);
  const peak = peakIndex(trend);
  const peakPoint = peak >= 0 ? trend[peak] : undefined;
  const hit = cacheHitRate(kpi);
  const busy = loading || refreshing;
  // a failed load shows no figures: its zeros were never measured
  const failed = loadError !== null;
  const rangeLabel = tr(RANGES.find((r) => r.id === range)!.key);

  return (
    <div className="mx-auto flex w-full max-w-6xl flex-col gap-4" data-testid="stats-view">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <div className="flex items-center gap-2">
            <h1 className="text-xl font-bold tracking-tight text-slate-900 dark:text-white">{tr('title')}</h1>
            <span className="inline-flex items-center gap-1 rounded-full bg-emerald-50 px-2 py-0.5 text-[11px] font-medium text-emerald-600 ring-1 ring-emerald-200 dark:bg-emerald-500/10 dark:text-emerald-300 dark:ring-emerald-500/30">
              <span className="h-1.5 w-1.5 rounded-full bg-emerald-500" />
              {tr('liveTag')}
            </span>
          </div>
          <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{tr('headerDesc')}</p>
        </div>
        <div className="flex items-center gap-2">
          <div className="flex rounded-xl border border-border bg-card p-0.5" role="tablist">
            {RANGES.map((r) => (
              <button
                key={r.id}
                type="button"
                role="tab"
                aria-selected={range === r.id}
                onClick={() => setRange(r.id)}
                className={`rounded-lg px-3 py-1.5 text-xs font-medium transition ${
                  range === r.id ? 'bg-violet-600 text-white shadow-sm' : 'text-slate-500 hover:text-slate-800 dark:text-slate-400 dark:hover:text-slate-100'
                }`}
              >
                {tr(r.key)}
              </button>
            ))}
          </div>
          <button
            type="button"
            title={tr('refreshTooltip')}
            aria-label={tr('refreshTooltip')}
            disabled={busy}
            onClick={() => void load(range, true)}
            className="flex h-9 w-9 items-center justify-center rounded-xl border border-border bg-card text-slate-500 transition hover:text-violet-600 disabled:opacity-50"
          >
            <RefreshCw className={`h-4 w-4 ${busy ? 'animate-spin' : ''}`} />
          </button>
        </div>
      </div>

      {!signedIn && (
        <div className={`${card} flex flex-wrap items-center justify-between gap-3 border-violet-200 bg-violet-50/60 p-4 dark:border-violet-500/30 dark:bg-violet-500/10`}>
          <div>
            <div className="text-sm font-semibold text-slate-800 dark:text-slate-100">{tr('offlineTitle')}</div>
            <div className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">{tr('offlineDesc')}</div>
          </div>
          <button
            type="button"
            onClick={() => store.setActiveModal('auth')}
            className="inline-flex items-center gap-1.5 rounded-xl bg-violet-600 px-4 py-2 text-xs font-semibold text-white hover:bg-violet-500"
          >
            <LogIn className="h-4 w-4" />
            {tr('loginBtn')}
          </button>
        </div>
      )}
      {signedIn && loadError !== null && (
        <div role="alert" className="rounded-xl border border-rose-200 bg-rose-50 px-4 py-2.5 text-xs text-rose-700 dark:border-rose-500/30 dark:bg-rose-500/10 dark:text-rose-300" data-testid="stats-error">
          {tr('loadFailed', { reason: loadError })}
        </div>
      )}
      {signedIn && loadError === null && kpi.totalRequests === 0 && logs.length === 0 && !loading && (
        <div className="rounded-xl border border-amber-200 bg-amber-50 px-4 py-2.5 text-xs text-amber-700 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-300" data-testid="stats-empty">
          {tr('emptyRangeNotice', { range: rangeLabel })}
        </div>
      )}

      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <Kpi icon={<Activity className="h-4 w-4 text-violet-500" />} label={tr('kpiRequests')} value={failed ? '—' : withSeparators(kpi.totalRequests)}>
          <span>{tr('success', { count: withSeparators(kpi.requestsDetail.success) })}</span>
          <span>·</span>
          <span className={kpi.requestsDetail.failed > 0 ? 'font-semibold text-rose-500' : ''}>{tr('failed', { count: withSeparators(kpi.requestsDetail.failed) })}</span>
          {kpi.requestsDetail.cancelled > 0 && (
            <>
              <span>·</span>
              <span>{tr('cancelled', { count: withSeparators(kpi.requestsDetail.cancelled) })}</span>
            </>
          )}
        </Kpi>
        <Kpi icon={<Zap className="h-4 w-4 text-amber-500" />} label={tr('kpiTokens')} value={failed ? '—' : compactNumber(kpi.totalTokens)}>
          <span>{tr('input', { count: compactNumber(kpi.tokensDetail.input) })}</span>
          <span>·</span>
          <span>{tr('output', { count: compactNumber(kpi.tokensDetail.output) })}</span>
        </Kpi>
        <Kpi
          icon={<Database className="h-4 w-4 text-sky-500" />}
          label={tr('kpiCache')}
          value={failed ? '—' : compactNumber(kpi.cacheAndReasoning)}
          tag={
            hit > 0 ? (
              <span className="rounded-full bg-sky-50 px-2 py-0.5 text-[10px] font-semibold text-sky-600 dark:bg-sky-500/10 dark:text-sky-300">
                {tr('hitTag', { rate: hit })}
              </span>
            ) : undefined
          }
        >
          <span>{tr('cache', { count: compactNumber(kpi.cacheDetail.cache) })}</span>
          <span>·</span>
          <span>{tr('reasoning', { count: compactNumber(kpi.cacheDetail.reasoning) })}</span>
        </Kpi>
        <Kpi icon={<Clock className="h-4 w-4 text-emerald-500" />} label={tr('kpiSuccessRate')} value={failed ? '—' : successRateText(kpi)}>
          <span>
            {tr('avgLatency')}: {kpi.averageLatencyMs} ms
          </span>
        </Kpi>
      </div>

      <div className={`${card} p-4`}>
        <div className="flex flex-wrap items-start justify-between gap-2">
          <div>
            <div className="text-sm font-semibold text-slate-800 dark:text-slate-100">
              {tr('chartTitle')}
              <span className="font-normal text-slate-400">{tr('chartSampled')}</span>
            </div>
            <div className="mt-0.5 text-[11px] text-slate-400">{tr('chartDesc')}</div>
          </div>
          <div className="flex items-center gap-3 text-[11px] text-slate-500 dark:text-slate-400">
            {peakPoint && (
              <span className="rounded-md bg-violet-50 px-2 py-0.5 font-medium text-violet-600 dark:bg-violet-500/10 dark:text-violet-300" data-testid="chart-peak-text">
                {tr('peak', { count: withSeparators(peakPoint.requests), hour: peakPoint.hour })}
              </span>
            )}
            <span>{tr('interval')}</span>
          </div>
        </div>
        <div className="mt-2">
          <HourlyChart points={trend} />
        </div>
      </div>

      <div className={card}>
        <div className="flex flex-wrap items-center justify-between gap-3 border-b border-border px-4 py-3">
          <div>
            <div className="text-sm font-semibold text-slate-800 dark:text-slate-100">
              {tr('logsTitle')} <span className="ml-1 text-xs font-normal text-slate-400">{tr('logsCount', { count: filtered.length })}</span>
            </div>
            <div className="mt-0.5 text-[11px] text-slate-400">{tr('logsDesc')}</div>
          </div>
          <div className="flex flex-wrap gap-1">
            {PLAN_FILTERS.map((f) => (
              <button
                key={f}
                type="button"
                aria-pressed={filter === f}
                onClick={() => {
                  setFilter(f);
                  setPage(1);
                }}
                className={`rounded-lg px-2.5 py-1 text-xs font-medium transition ${
                  filter === f ? 'bg-slate-900 text-white dark:bg-violet-600' : 'text-slate-500 hover:bg-slate-100 dark:text-slate-400 dark:hover:bg-slate-800'
                }`}
              >
                {tr(FILTER_KEYS[f])}
              </button>
            ))}
          </div>
        </div>
        <div className="overflow-x-auto">
          <table className="w-full min-w-[720px] text-left text-xs">
            <thead>
              <tr className="whitespace-nowrap text-[11px] font-semibold uppercase tracking-wide text-slate-400">
                <th className="px-4 py-2.5">{tr('colTime')}</th>
                <th className="px-3 py-2.5">{tr('colPlan')}</th>
                <th className="px-3 py-2.5">{tr('colModel')}</th>
                <th className="px-3 py-2.5">{tr('colTokens')}</th>
                <th className="px-4 py-2.5 text-right">{tr('colStatus')}</th>
              </tr>
            </thead>
            <tbody>
              {view.rows.map((log) => (
                <tr key={log.id} className="border-t border-border" data-testid="log-row">
                  <td className="px-4 py-2.5 font-mono text-[11px] text-slate-600 dark:text-slate-300" title={log.timestamp > 0 ? new Date(log.timestamp).toLocaleString() : undefined}>
                    {log.timestamp > 0 ? clockTime(log.timestamp) : log.time}
                  </td>
                  <td className="px-3 py-2.5">
                    <span className={`inline-block max-w-[180px] truncate rounded-md px-2 py-0.5 text-[11px] font-medium ring-1 ${planBadgeClass(log)}`}>{log.planName}</span>
                  </td>
                  <td className="px-3 py-2.5 font-mono text-[11px] text-slate-700 dark:text-slate-200">{log.model}</td>
                  <td className="px-3 py-2.5">
                    <div className="font-semibold tabular-nums text-slate-800 dark:text-slate-100">{tr('tokensUnit', { count: withSeparators(log.totalTokens) })}</div>
                    <div className="text-[11px] tabular-nums text-slate-400">
                      {tr('in', { count: withSeparators(log.inputTokens) })} · {tr('out', { count: withSeparators(log.outputTokens) })}
                      {log.cachedTokens > 0 && (
                        <span className="ml-1 text-sky-500" title={tr('cacheTip', { count: withSeparators(log.cachedTokens) })}>
                          (Cache {cachedText(log.cachedTokens)}
                          {(log.cacheHitRate ?? 0) > 0 ? ` · ${log.cacheHitRate}%` : ''})
                        </span>
                      )}
                    </div>
                  </td>
                  <td className="px-4 py-2.5 text-right">
                    <span
                      data-testid="log-status"
                      className={`rounded-md px-2 py-0.5 font-mono text-[11px] font-semibold ${
                        log.statusCode === 200 ? 'bg-emerald-50 text-emerald-600 dark:bg-emerald-500/10 dark:text-emerald-300' : 'bg-rose-50 text-rose-600 dark:bg-rose-500/10 dark:text-rose-300'
                      }`}
                    >
                      {log.statusCode === 200 ? '200 OK' : String(log.statusCode)}
                    </span>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          {view.rows.length === 0 && (
            <div className="px-4 py-10 text-center">
              <div className="text-sm text-slate-500 dark:text-slate-400">{tr('emptyLogs')}</div>
              <div className="mt-1 text-[11px] text-slate-400">{tr('emptyLogsDesc')}</div>
            </div>
          )}
        </div>
        <div className="flex flex-wrap items-center justify-between gap-2 border-t border-border px-4 py-2.5 text-xs text-slate-500 dark:text-slate-400">
          <span>{tr('footer', { start: view.start, end: view.end, total: filtered.length })}</span>
          <div className="flex items-center gap-1">
            <button type="button" aria-label={tr('prev')} disabled={view.page <= 1} onClick={() => setPage(view.page - 1)} className="flex h-7 w-7 items-center justify-center rounded-lg border border-border disabled:opacity-40">
              <ChevronLeft className="h-4 w-4" />
            </button>
            {Array.from({ length: view.pages }, (_, i) => i + 1).map((n) => (
              <button
                key={n}
                type="button"
                onClick={() => setPage(n)}
                className={`h-7 min-w-7 rounded-lg px-2 tabular-nums ${n === view.page ? 'bg-violet-600 text-white' : 'border border-border hover:bg-slate-100 dark:hover:bg-slate-800'}`}
              >
                {n}
              </button>
            ))}
            <button type="button" aria-label={tr('next')} disabled={view.page >= view.pages} onClick={() => setPage(view.page + 1)} className="flex h-7 w-7 items-center justify-center rounded-lg border border-border disabled:opacity-40">
              <ChevronRight className="h-4 w-4" />
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
