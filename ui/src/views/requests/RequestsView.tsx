// The request log: the requests that went through the local gateway, newest first, with a chart of
// requests and tokens per minute. It polls the native log only while it is on screen and the window
// is shown; without the native half it says the log is not available here.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Activity } from 'lucide-react';
import { hasNativeHalf } from '../../bridge/native';
import { requestLog, type RequestLogEntry } from '../../bridge/proxy';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import {
  CHART,
  CHART_MINUTES,
  chartGeometry,
  clockText,
  countText,
  durationText,
  mergeEntries,
  perMinute,
  startPolling,
  statusTone,
  tokensOf,
} from './requestLog';

const TONE = {
  ok: 'bg-emerald-50 text-emerald-700 dark:bg-emerald-500/10 dark:text-emerald-300',
  client: 'bg-amber-50 text-amber-700 dark:bg-amber-500/10 dark:text-amber-300',
  server: 'bg-rose-50 text-rose-700 dark:bg-rose-500/10 dark:text-rose-300',
  none: 'bg-slate-100 text-slate-500 dark:bg-slate-800 dark:text-slate-400',
} as const;

function useRequestLog(native: boolean): { entries: RequestLogEntry[]; error: string } {
  const [entries, setEntries] = useState<RequestLogEntry[]>([]);
  const [error, setError] = useState('');
  const known = useRef<RequestLogEntry[]>([]);
  useEffect(() => {
    if (!native) return undefined;
    let busy = false;
    let stopped = false;
    const poll = async () => {
      if (busy) return;
      busy = true;
      try {
        const last = known.current.length ? known.current[known.current.length - 1]!.id : undefined;
        const polled = await requestLog(last);
        if (stopped || !polled) return;
        const merged = mergeEntries(known.current, polled);
        if (merged !== known.current) {
          known.current = merged;
          setEntries(merged);
        }
        setError('');
      } catch (e) {
        if (!stopped) setError(e instanceof Error ? e.message : String(e));
      } finally {
        busy = false;
      }
    };
    const stop = startPolling(() => void poll());
    return () => {
      stopped = true;
      stop();
    };
  }, [native]);
  return { entries, error };
}

function Chart({ entries }: { entries: RequestLogEntry[] }) {
  const { t } = useI18n();
  // The chart moves on with the clock only when entries arrive or the view is opened.
  const geometry = useMemo(() => chartGeometry(perMinute(entries, Date.now())), [entries]);
  const base = CHART.height - CHART.bottom;
  const first = geometry.bars[0]?.bucket.start;
  const last = geometry.bars[geometry.bars.length - 1]?.bucket.start;
  return (
    <section className="rounded-2xl border border-border bg-card p-5 shadow-sm">
      <div className="mb-2 flex flex-wrap items-center justify-between gap-2">
        <h2 className="text-sm font-semibold text-slate-900 dark:text-white">{t('cockpit.requestLog.chartTitle')}</h2>
        <div className="flex items-center gap-4 text-xs text-slate-500 dark:text-slate-400">
          <span className="flex items-center gap-1.5"><span className="h-2.5 w-2.5 rounded-sm bg-violet-500" />{t('cockpit.requestLog.requests')}</span>
          <span className="flex items-center gap-1.5"><span className="h-0.5 w-4 bg-sky-500" />{t('cockpit.requestLog.tokens')}</span>
          <span>{t('cockpit.requestLog.lastMinutes', { minutes: CHART_MINUTES })}</span>
        </div>
      </div>
      <svg viewBox={`0 0 ${CHART.width} ${CHART.height}`} className="block h-auto w-full" role="img" aria-label={t('cockpit.requestLog.chartTitle')} data-testid="request-chart">
        {[0, 0.5, 1].map((f) => {
          const y = CHART.top + (base - CHART.top) * (1 - f);
          return (
            <g key={f}>
              <line x1={CHART.left} x2={CHART.width - CHART.right} y1={y} y2={y} className="stroke-slate-200 dark:stroke-slate-700" strokeDasharray={f === 0 ? undefined : '3 4'} />
              <text x={CHART.left - 6} y={y + 3} textAnchor="end" className="fill-slate-400 text-[10px]">{countText(geometry.requestTop * f, 1)}</text>
              <text x={CHART.width - CHART.right + 6} y={y + 3} className="fill-sky-500 text-[10px]">{countText(geometry.tokenTop * f)}</text>
            </g>
          );
        })}
        {geometry.bars.map((bar) => (
          <rect key={bar.bucket.start} x={bar.x} y={bar.y} width={bar.width} height={bar.height} rx={1.5} className="fill-violet-500/80">
            <title>{`${clockText(bar.bucket.start).slice(0, 5)} · ${bar.bucket.requests} · ${countText(bar.bucket.tokens)}`}</title>
          </rect>
        ))}
        {geometry.tokenPath && <path d={geometry.tokenPath} fill="none" className="stroke-sky-500" strokeWidth={2} strokeLinejoin="round" />}
        {first !== undefined && <text x={CHART.left} y={CHART.height - 8} className="fill-slate-400 text-[10px]">{clockText(first).slice(0, 5)}</text>}
        {last !== undefined && <text x={CHART.width - CHART.right} y={CHART.height - 8} textAnchor="end" className="fill-slate-400 text-[10px]">{clockText(last).slice(0, 5)}</text>}
      </svg>
    </section>
  );
}

function Table({ entries }: { entries: RequestLogEntry[] }) {
  const { t } = useI18n();
  const { clients, plans } = useAppStore();
  const planName = (id: string) => plans.find((p) => p.id === id)?.planName || id;
  const rows = useMemo(() => [...entries].reverse(), [entries]);
  const toolName = (e: RequestLogEntry) => clients.find((c) => c.id === e.tool)?.name ?? (e.tool || e.user_agent.split('/')[0] || t('cockpit.requestLog.unknownTool'));
  const th = 'sticky top-0 bg-slate-50 px-3 py-2 text-left text-[11px] font-semibold uppercase tracking-wide text-slate-500 dark:bg-slate-900 dark:text-slate-400';
  return (
    <section className="min-h-0 overflow-hidden rounded-2xl border border-border bg-card shadow-sm">
      {rows.length === 0 ? (
        <p className="px-5 py-10 text-center text-sm text-slate-500 dark:text-slate-400" data-testid="request-log-empty">{t('cockpit.requestLog.empty')}</p>
      ) : (
        <div className="max-h-[420px] overflow-auto">
          <table className="w-full min-w-[760px] text-sm" data-testid="request-log">
            <thead>
              <tr>
                {['colTime', 'colTool', 'colModel', 'colPlan', 'colStatus', 'colTtfb', 'colDuration', 'colTokens'].map((k) => (
                  <th key={k} className={th}>{t(`cockpit.requestLog.${k}`)}</th>
                ))}
              </tr>
            </thead>
            <tbody className="divide-y divide-border">
              {rows.map((e) => (
                <tr key={e.id} data-id={e.id} className="text-slate-700 dark:text-slate-200">
                  <td className="whitespace-nowrap px-3 py-2 font-mono text-xs">{clockText(e.time_ms)}</td>
                  <td className="max-w-[140px] truncate px-3 py-2" title={e.user_agent}>{toolName(e)}</td>
                  <td className="max-w-[160px] truncate px-3 py-2 font-mono text-xs">{e.model || '—'}</td>
                  <td className="max-w-[180px] px-3 py-2">
                    <div className="truncate">{e.plan_name || e.plan_id || '—'}</div>
                    {e.failed_over_from && (
                      <div className="truncate text-[11px] text-sky-600 dark:text-sky-300">{t('cockpit.requestLog.failedOver', { from: planName(e.failed_over_from) })}</div>
                    )}
                  </td>
                  <td className="px-3 py-2">
                    <span className={`rounded-md px-1.5 py-0.5 font-mono text-xs ${TONE[statusTone(e.status)]}`} title={e.error || undefined}>{e.status || '—'}</span>
                  </td>
                  <td className="whitespace-nowrap px-3 py-2 text-xs">{durationText(e.ttfb_ms)}</td>
                  <td className="whitespace-nowrap px-3 py-2 text-xs">{durationText(e.duration_ms)}</td>
                  <td className="whitespace-nowrap px-3 py-2 font-mono text-xs" title={countText(tokensOf(e))}>
                    {countText(e.input_tokens)} / {countText(e.output_tokens)}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

export default function RequestsView() {
  const { t } = useI18n();
  const native = hasNativeHalf();
  const { entries, error } = useRequestLog(native);
  return (
    <div className="mx-auto max-w-6xl space-y-5" data-testid="requests-view">
      <div>
        <h1 className="flex items-center gap-2 text-2xl font-bold tracking-tight text-slate-900 dark:text-white">
          <Activity className="h-6 w-6 text-violet-500" />
          {t('cockpit.requestLog.title')}
        </h1>
        <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">{t('cockpit.requestLog.subtitle')}</p>
      </div>
      {!native ? (
        <p className="rounded-2xl border border-border bg-card px-5 py-10 text-center text-sm text-slate-500 dark:text-slate-400" data-testid="request-log-unavailable">
          {t('cockpit.requestLog.needsDesktop')}
        </p>
      ) : (
        <>
          {error && <p role="alert" className="rounded-lg bg-rose-50 px-3 py-2 text-xs text-rose-600 dark:bg-rose-500/10 dark:text-rose-300">{t('cockpit.requestLog.loadFailed', { reason: error })}</p>}
          <Chart entries={entries} />
          <Table entries={entries} />
        </>
      )}
    </div>
  );
}
