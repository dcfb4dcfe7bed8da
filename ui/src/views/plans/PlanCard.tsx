// The card of the selected plan: title row, end line, actions, quota rows or the credit panel, key row
// and model list. The texts the card owns are fixed (the same in every language).
import { useEffect, useReducer, useRef, type Ref } from 'react';
import { CalendarClock, Copy, Eye, Gauge, Image as ImageIcon, KeyRound, RefreshCw, Rocket, RotateCcw, Star, X } from 'lucide-react';
import type { Plan } from '../../api/records';
import type { QuotaType } from '../../api/types';
import { useAppStore } from '../../store/context';
import { countdownSeconds, getRenderNow, subscribeRenderClock } from '../../store/clock';
import { paceText } from '../../store/quota';
import { useI18n } from '../useI18n';
import { cardKeyMask, cornerBadge, countdownText, creditPanel, endLine, endLineText, isImagePlan, quotaRows, thousands, type QuotaRow } from './formulas';
import { ModelList } from './ModelList';
import { Button, cx, openImageGuide, useCopy } from './ui';

function Bar({ percent, tone }: { percent: number; tone: string }) {
  return (
    <div className="h-2 w-full overflow-hidden rounded-full bg-slate-100 dark:bg-slate-800">
      <div className={cx('h-full rounded-full transition-all', tone)} style={{ width: `${Math.max(0, Math.min(100, percent))}%` }} />
    </div>
  );
}

/**
 * The countdown line of a quota row. Its text changes every second, so the line is a box of fixed
 * height whose size, layout and painting do not depend on the rest of the card (contain: strict), and
 * the text is positioned out of flow inside it: a new text lays out and repaints this line only. In
 * WebKit a change in the card's flow relays out the whole view, and repainting it once a second
 * cost several times the idle budget under software rendering.
 */
function CountdownLine({ text, textRef }: { text: string; textRef?: Ref<HTMLSpanElement> }) {
  if (!text) return null;
  return (
    <p
      className="relative mt-1.5 flex h-[1.5em] items-center text-[11px] tabular-nums text-slate-500 [contain:strict] dark:text-slate-400"
      data-testid="quota-countdown"
    >
      <CalendarClock className="h-3 w-3" />
      <span ref={textRef} className="absolute inset-y-0 left-4 flex items-center whitespace-nowrap">
        {text}
      </span>
    </p>
  );
}

/**
 * The 5-hour row's countdown, the one line that moves every second. It is the only part of the card
 * that follows the render clock, and a tick only writes the new text into its text box: React
 * renders the line again only when it appears or disappears (the countdown ran out) or when the
 * plan or the store change.
 */
function FiveHourCountdown({ plan, percent }: { plan: Plan; percent: number }) {
  const { countdownEnds } = useAppStore();
  const resetsAt = plan.sliding5hQuota?.windowResetsAt;
  const textRef = useRef<HTMLSpanElement>(null);
  const [, renderAgain] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const textAt = (now: number) => countdownText(countdownSeconds(plan, countdownEnds, now), resetsAt, percent);
    return subscribeRenderClock(() => {
      const text = textAt(getRenderNow());
      const box = textRef.current;
      if (box && text) {
        if (box.textContent !== text) box.textContent = text;
      } else if (Boolean(box) !== Boolean(text)) {
        renderAgain();
      }
    });
  }, [plan, countdownEnds, resetsAt, percent]);
  const text = countdownText(countdownSeconds(plan, countdownEnds, getRenderNow()), resetsAt, percent);
  return <CountdownLine text={text} textRef={textRef} />;
}

/** The forecast of a window from the consumption measured in it; nothing until the samples show some. */
function PaceLine({ plan, window }: { plan: Plan; window: '5h' | 'weekly' }) {
  const { quotaPace } = useAppStore();
  useI18n();
  const pace = quotaPace[plan.id]?.[window];
  const text = paceText(pace, window, Date.now());
  if (!text) return null;
  return (
    <p
      className={cx('mt-1 flex items-center gap-1 text-[11px]', pace?.kind === 'runsOut' ? 'font-semibold text-amber-600 dark:text-amber-400' : 'text-emerald-600 dark:text-emerald-400')}
      data-testid="quota-pace"
    >
      <Gauge className="h-3 w-3 shrink-0" />
      <span>{text}</span>
    </p>
  );
}

function QuotaRowView({ row, plan, onRefill }: { row: QuotaRow; plan: Plan; onRefill: (type: QuotaType) => void }) {
  const { t } = useI18n();
  const tone = row.percent <= 10 ? 'bg-rose-500' : row.percent <= 40 ? 'bg-amber-500' : 'bg-gradient-to-r from-violet-500 to-fuchsia-500';
  return (
    <div className="rounded-xl border border-border bg-white/70 p-3 dark:bg-slate-900/50" data-testid={`quota-row-${row.key}`}>
      <div className="mb-1.5 flex flex-wrap items-center justify-between gap-2">
        <span className="text-sm font-semibold text-slate-700 dark:text-slate-200">{row.title}</span>
        <div className="flex items-center gap-2 text-xs">
          <span className="text-base font-bold tabular-nums text-slate-900 dark:text-white" data-testid="quota-percent">
            {row.percent}%
          </span>
          <span className="text-slate-500 dark:text-slate-400">{t('cockpit.plansView.rowRemaining')}</span>
          <span className="tabular-nums text-slate-400">{t('cockpit.plansView.rowUsed', { percent: row.usedPercent })}</span>
          {row.refill ? (
            <Button small tone="soft" onClick={() => onRefill(row.refill!)} data-testid={`refill-${row.key}`}>
              <RotateCcw className="h-3 w-3" />
              {t('cockpit.plansView.rowReset')}
            </Button>
          ) : null}
        </div>
      </div>
      <Bar percent={row.barPercent} tone={tone} />
      {row.key === '5h' ? <FiveHourCountdown plan={plan} percent={row.percent} /> : <CountdownLine text={row.countdown} />}
      {row.key === '5h' || row.key === 'week' ? <PaceLine plan={plan} window={row.key === '5h' ? '5h' : 'weekly'} /> : null}
    </div>
  );
}

function CreditPanelView({ plan }: { plan: Plan }) {
  const c = creditPanel(plan);
  const { t } = useI18n();
  return (
    <div className="rounded-xl border border-fuchsia-200 bg-gradient-to-br from-fuchsia-50 to-violet-50 p-4 dark:border-fuchsia-500/20 dark:from-fuchsia-500/10 dark:to-violet-500/10" data-testid="credit-panel">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <span className="text-sm font-semibold text-slate-800 dark:text-slate-100">{t('cockpit.plansView.imageCredits')}</span>
        <span className="rounded-full bg-white/80 px-2 py-0.5 text-[10px] font-semibold text-fuchsia-700 dark:bg-slate-900/60 dark:text-fuchsia-300">{t('cockpit.plansView.imageCreditsTag')}</span>
      </div>
      <div className="mt-2 flex items-baseline gap-1.5">
        <span className="text-3xl font-black tabular-nums text-slate-900 dark:text-white">{thousands(c.available)}</span>
        <span className="text-sm text-slate-500">{t('cockpit.plansView.pointsAvailable')}</span>
      </div>
      <p className="mt-1 text-xs tabular-nums text-slate-500 dark:text-slate-400">
        {t('cockpit.plansView.pointsConsumed', { used: thousands(c.used), quota: thousands(c.quota) })}
      </p>
      <div className="mt-2">
        <Bar percent={plan.isExpired ? 0 : c.share} tone="bg-gradient-to-r from-fuchsia-500 to-violet-500" />
      </div>
      <div className="mt-1.5 flex justify-between text-[11px] text-slate-500 dark:text-slate-400">
        <span>{t('cockpit.plansView.perImage', { points: c.perRequest })}</span>
        <span className="tabular-nums">{t('cockpit.plansView.remainingShare', { share: c.share })}</span>
      </div>
    </div>
  );
}

export function PlanCard({
  plan,
  isDefault,
  refreshing,
  gatewayUrl,
  onRefresh,
  onRefill,
  onRenew,
}: {
  plan: Plan;
  isDefault: boolean;
  refreshing: boolean;
  gatewayUrl: string;
  onRefresh: () => void;
  onRefill: (type: QuotaType) => void;
  onRenew: () => void;
}) {
  const store = useAppStore();
  const { t } = useI18n();
  const { copied, copy } = useCopy();
  const image = isImagePlan(plan);
  const line = endLine(plan);
  const badge = cornerBadge(plan);

  return (
    <div
      data-testid="plan-card"
      data-plan-id={plan.id}
      className={cx(
        'relative overflow-hidden rounded-2xl border bg-card p-5 shadow-lg shadow-slate-200/50 dark:shadow-black/30',
        plan.isExpired ? 'border-rose-200 dark:border-rose-500/30' : 'border-border',
      )}
    >
      <span
        className={cx(
          'absolute right-0 top-0 rounded-bl-xl px-3 py-1 text-[10px] font-black tracking-widest text-white',
          image ? 'bg-fuchsia-600' : badge === 'PLUS' ? 'bg-violet-600' : badge === 'PRO' ? 'bg-indigo-600' : 'bg-sky-600',
        )}
      >
        {badge}
      </span>

      <div className="flex flex-wrap items-center gap-2 pr-16">
        <h2 className="text-lg font-bold text-slate-900 dark:text-white" data-testid="plan-name">
          {plan.planName}
        </h2>
        <span className="rounded-md bg-violet-50 px-2 py-0.5 text-[11px] font-semibold text-violet-700 dark:bg-violet-500/10 dark:text-violet-300">
          {image ? t('cockpit.plansView.imageTag') : plan.tagLabel}
        </span>
        {isDefault ? (
          <span className="inline-flex items-center gap-1 rounded-md bg-amber-50 px-2 py-0.5 text-[11px] font-semibold text-amber-700 dark:bg-amber-500/10 dark:text-amber-300">
            <Star className="h-3 w-3 fill-current" />
            {t('cockpit.plansView.defaultBadge')}
          </span>
        ) : (
          <Button small tone="ghost" title={t('cockpit.plansView.setDefaultTooltip')} onClick={() => store.setDefaultPlan(plan.id)}>
            {t('cockpit.plansView.setDefault')}
          </Button>
        )}
      </div>

      <p className={cx('mt-1 text-xs tabular-nums', line.kind === 'expired' ? 'font-semibold text-rose-600 dark:text-rose-400' : 'text-slate-500 dark:text-slate-400')} data-testid="plan-end">
        {endLineText(line)}
      </p>

      <div className="mt-3 flex flex-wrap gap-2">
        <Button small tone="ghost" disabled={refreshing} onClick={onRefresh}>
          <RefreshCw className={cx('h-3.5 w-3.5', refreshing && 'animate-spin')} />
          {t('cockpit.plansView.refreshQuota')}
        </Button>
        {plan.isExpired ? (
          <>
            <Button small tone="ghost" title={t('cockpit.plansView.dismissTooltip')} aria-label={t('cockpit.plansView.dismissTooltip')} onClick={() => store.dismissExpiredPlan(plan.id)}>
              <X className="h-3.5 w-3.5" />
            </Button>
            <Button small tone="danger" onClick={onRenew} data-testid="renew">
              {t('cockpit.plansView.renewNow')}
            </Button>
          </>
        ) : (
          <>
            <Button small tone="ghost" title={t('cockpit.plansView.renewTooltip')} onClick={onRenew} data-testid="renew">
              <CalendarClock className="h-3.5 w-3.5" />
              {t('cockpit.plansView.renew')}
            </Button>
            {image ? (
              <Button small onClick={() => openImageGuide(plan.id)}>
                <ImageIcon className="h-3.5 w-3.5" />
                {t('cockpit.plansView.useImagePlan')}
              </Button>
            ) : (
              <Button small onClick={() => store.openLaunchModal(plan)}>
                <Rocket className="h-3.5 w-3.5" />
                {t('cockpit.plansView.launchClients')}
              </Button>
            )}
          </>
        )}
      </div>

      <div className="mt-4 grid gap-3">
        {image ? <CreditPanelView plan={plan} /> : quotaRows(plan).map((row) => <QuotaRowView key={row.key} row={row} plan={plan} onRefill={onRefill} />)}
      </div>

      {plan.apiKey ? (
        <div className="mt-4 flex flex-wrap items-center gap-2 rounded-xl border border-border bg-slate-50/60 px-3 py-2 dark:bg-slate-900/40" data-testid="key-row">
          <KeyRound className="h-4 w-4 text-violet-500" />
          <span className="text-xs font-semibold text-slate-600 dark:text-slate-300">{t('cockpit.plansView.keyLabel')}</span>
          <code className="min-w-0 flex-1 truncate font-mono text-xs text-slate-700 dark:text-slate-200">{cardKeyMask(plan.apiKey)}</code>
          <Button small tone="ghost" onClick={() => copy('key', plan.apiKey)}>
            <Copy className="h-3 w-3" />
            {copied === 'key' ? t('cockpit.plansView.copied') : t('cockpit.plansView.copy')}
          </Button>
          <Button small tone="soft" onClick={() => store.openApiKeyModal(plan)} data-testid="open-api-key">
            <Eye className="h-3 w-3" />
            {t('cockpit.plansView.viewFull')}
          </Button>
        </div>
      ) : null}

      <ModelList plan={plan} gatewayUrl={gatewayUrl} />
    </div>
  );
}
