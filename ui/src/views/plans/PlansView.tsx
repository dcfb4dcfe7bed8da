// The plans view (tab "plans"): the account's subscriptions as plan cards with their modals.
import { useEffect, useRef, useState } from 'react';
import { AlertTriangle, Gift, Loader2, LogIn, RefreshCw, ShoppingBag, Star } from 'lucide-react';
import type { QuotaType } from '../../api/types';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import { periodChipKey } from './formulas';
import { gatewayBaseUrl } from './gatewayProbe';
import { RedeemModal, RefillModal, RenewalModal } from './modals';
import { PlanCard } from './PlanCard';
import { Button, cx } from './ui';

type ViewModal = { kind: 'redeem' } | { kind: 'refill'; type: QuotaType } | { kind: 'renew' } | null;

export default function PlansView() {
  const store = useAppStore();
  const { t, brand } = useI18n();
  const { user, plans, isLoadingPlans, defaultPlanId, plansLoadError } = store;
  const [selectedId, setSelectedId] = useState<string | null>(plans[0]?.id ?? null);
  const [refreshing, setRefreshing] = useState(false);
  const [modal, setModal] = useState<ViewModal>(null);
  const refreshTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!selectedId || !plans.some((p) => p.id === selectedId)) setSelectedId(plans[0]?.id ?? null);
  }, [plans, selectedId]);
  // A clicked desktop notification opens the view on its plan.
  const { focusedPlanId } = store;
  useEffect(() => {
    if (!focusedPlanId) return;
    if (plans.some((p) => p.id === focusedPlanId)) setSelectedId(focusedPlanId);
    store.setFocusedPlan(null);
  }, [focusedPlanId, plans, store]);
  useEffect(() => () => {
    if (refreshTimer.current) clearTimeout(refreshTimer.current);
  }, []);

  const selected = plans.find((p) => p.id === selectedId) ?? plans[0] ?? null;
  const defaultId = defaultPlanId && plans.some((p) => p.id === defaultPlanId) ? defaultPlanId : plans[0]?.id;
  const gatewayUrl = gatewayBaseUrl(store.brandSettings);

  /** The manual refresh says whether it worked. */
  const refresh = async () => {
    setRefreshing(true);
    try {
      const loaded = await store.loadUserSubscriptions();
      // the reason itself stays on the page (the error panel or the line above the plan card)
      if (loaded) store.showToast(t('cockpit.plansView.refreshOkTitle'), t('cockpit.plansView.refreshOk'), 'success');
      else store.showToast(t('cockpit.plansView.refreshFailedTitle'), t('cockpit.plansView.refreshFailed'), 'error');
    } finally {
      refreshTimer.current = setTimeout(() => setRefreshing(false), 500);
    }
  };

  return (
    <div className="mx-auto w-full max-w-4xl" data-testid="plans-view">
      <div className="mb-4 flex flex-wrap items-center justify-between gap-3">
        <div className="flex items-center gap-2">
          <h1 className="text-xl font-bold tracking-tight text-slate-900 dark:text-white">{t('cockpit.plansView.title')}</h1>
          {selected ? (
            <span className="rounded-full bg-violet-100 px-2.5 py-0.5 text-xs font-semibold text-violet-700 dark:bg-violet-500/15 dark:text-violet-300">
              {t(`cockpit.plansView.${periodChipKey(selected.periodType)}`)}
            </span>
          ) : null}
        </div>
        <Button tone="ghost" small title={t('cockpit.plansView.refreshTooltip')} disabled={refreshing || isLoadingPlans} onClick={() => void refresh()} data-testid="plans-refresh">
          <RefreshCw className={cx('h-3.5 w-3.5', (refreshing || isLoadingPlans) && 'animate-spin')} />
          {t('cockpit.plansView.refresh')}
        </Button>
      </div>

      {isLoadingPlans ? (
        <div className="flex items-center justify-center gap-2 rounded-2xl border border-dashed border-border py-16 text-sm text-slate-500">
          <Loader2 className="h-4 w-4 animate-spin text-violet-500" />
          {t('cockpit.plansView.loading')}
        </div>
      ) : !user.isLoggedIn ? (
        <div className="rounded-2xl border border-border bg-card p-10 text-center shadow-lg shadow-slate-200/50 dark:shadow-black/30">
          <h2 className="text-lg font-bold text-slate-900 dark:text-white">{t('cockpit.plans.loginFirstTitle', { brand })}</h2>
          <p className="mx-auto mt-2 max-w-md text-sm text-slate-500 dark:text-slate-400">{t('cockpit.plans.loginFirstDesc')}</p>
          <Button className="mt-6" onClick={() => store.setActiveModal('auth')}>
            <LogIn className="h-4 w-4" />
            {t('cockpit.plansView.loginBtn')}
          </Button>
        </div>
      ) : plansLoadError !== null && (plans.length === 0 || !selected) ? (
        <div className="rounded-2xl border border-rose-200 bg-rose-50/60 p-10 text-center dark:border-rose-500/30 dark:bg-rose-500/10" role="alert" data-testid="plans-load-error">
          <AlertTriangle className="mx-auto h-6 w-6 text-rose-500" />
          <h2 className="mt-2 text-lg font-bold text-slate-900 dark:text-white">{t('cockpit.plansView.loadErrorTitle')}</h2>
          <p className="mx-auto mt-2 max-w-md break-words text-sm text-slate-600 dark:text-slate-300">{t('cockpit.plansView.loadErrorDesc', { reason: plansLoadError })}</p>
          <Button className="mt-6" disabled={refreshing} onClick={() => void refresh()} data-testid="plans-retry">
            <RefreshCw className={cx('h-4 w-4', refreshing && 'animate-spin')} />
            {t('cockpit.plansView.retry')}
          </Button>
        </div>
      ) : plans.length === 0 || !selected ? (
        <div className="rounded-2xl border border-border bg-card p-10 text-center shadow-lg shadow-slate-200/50 dark:shadow-black/30" data-testid="plans-empty">
          <h2 className="text-lg font-bold text-slate-900 dark:text-white">{t('cockpit.plansView.emptyTitle')}</h2>
          <p className="mx-auto mt-2 max-w-md text-sm text-slate-500 dark:text-slate-400">{t('cockpit.plansView.emptyDesc', { email: user.email })}</p>
          <div className="mt-6 flex flex-wrap justify-center gap-3">
            <Button onClick={() => store.setActiveTab('shop')}>
              <ShoppingBag className="h-4 w-4" />
              {t('cockpit.plansView.goShop')}
            </Button>
            <Button tone="ghost" onClick={() => setModal({ kind: 'redeem' })}>
              <Gift className="h-4 w-4" />
              {t('cockpit.plansView.redeemBtn')}
            </Button>
          </div>
        </div>
      ) : (
        <>
          {plansLoadError !== null ? (
            <p role="alert" data-testid="plans-stale" className="mb-3 rounded-lg bg-amber-50 px-3 py-2 text-xs text-amber-800 dark:bg-amber-500/10 dark:text-amber-200">
              {t('cockpit.plansView.staleNote', { reason: plansLoadError })}
            </p>
          ) : null}
          {plans.length > 1 ? (
            <div className="mb-3 flex flex-wrap items-center gap-2" data-testid="plan-chips">
              <span className="text-xs font-semibold text-slate-500 dark:text-slate-400">{t('cockpit.plansView.listLabel')}</span>
              {plans.map((p) => {
                const period = p.periodType === 'day' ? 'chipDay' : p.periodType === 'week' ? 'chipWeek' : 'chipMonth';
                return (
                  <button
                    key={p.id}
                    type="button"
                    data-testid="plan-chip"
                    data-plan-id={p.id}
                    onClick={() => {
                      setSelectedId(p.id);
                      store.selectActivePlan(p.id);
                    }}
                    className={cx(
                      'inline-flex items-center gap-1.5 rounded-full border px-3 py-1 text-xs font-medium transition',
                      p.id === selected.id
                        ? 'border-violet-400 bg-violet-50 text-violet-800 dark:border-violet-500/50 dark:bg-violet-500/15 dark:text-violet-200'
                        : 'border-border bg-card text-slate-600 hover:border-violet-300 dark:text-slate-300',
                    )}
                  >
                    {p.id === defaultId ? <Star className="h-3 w-3 fill-amber-400 text-amber-400" /> : null}
                    <span className={cx('h-1.5 w-1.5 rounded-full', p.isExpired ? 'bg-rose-500' : 'bg-emerald-500')} />
                    {p.planName} ({t(`cockpit.plansView.${period}`)})
                  </button>
                );
              })}
            </div>
          ) : null}
          <PlanCard
            plan={selected}
            isDefault={selected.id === defaultId}
            refreshing={refreshing || isLoadingPlans}
            gatewayUrl={gatewayUrl}
            onRefresh={() => void refresh()}
            onRefill={(type) => setModal({ kind: 'refill', type })}
            onRenew={() => setModal({ kind: 'renew' })}
          />
        </>
      )}

      {modal?.kind === 'redeem' ? <RedeemModal onClose={() => setModal(null)} /> : null}
      {modal?.kind === 'refill' && selected ? <RefillModal plan={selected} type={modal.type} onClose={() => setModal(null)} /> : null}
      {modal?.kind === 'renew' && selected ? <RenewalModal plan={selected} onClose={() => setModal(null)} /> : null}
    </div>
  );
}
