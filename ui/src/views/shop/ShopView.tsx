// The plan store (tab "shop"): offer filters and cards, the redeem box, and the checkout of an offer.
import { useState } from 'react';
import { Check, Crown, Gift, Sparkles } from 'lucide-react';
import type { StorePlan } from '../../api/records';
import { useAppStore } from '../../store/context';
import { Button, cx, alertUser, TextField } from '../plans/ui';
import { useI18n } from '../useI18n';
import { Checkout } from './Checkout';
import { OffersPending } from './OffersPending';
import { matchesFilter, offerTexts, offerTierLabel, periodKey, visibleFilters, type OfferFilter } from './formulas';

const FILTER_KEY: Record<OfferFilter, string> = {
  all: 'filterAll',
  month: 'filterMonth',
  week: 'filterWeek',
  day: 'filterDay',
  enterprise: 'filterEnterprise',
  addon: 'filterAddon',
};

function OfferCard({ offer, onSubscribe }: { offer: StorePlan; onSubscribe: () => void }) {
  const { t, locale } = useI18n();
  const texts = offerTexts(offer, locale);
  return (
    <div
      data-testid="offer-card"
      data-offer-id={offer.id}
      className={cx(
        'relative flex flex-col rounded-2xl border bg-card p-4 shadow-md shadow-slate-200/50 transition hover:-translate-y-0.5 hover:shadow-lg dark:shadow-black/30',
        offer.recommended ? 'border-violet-400 ring-1 ring-violet-300 dark:border-violet-500/60 dark:ring-violet-500/30' : 'border-border',
      )}
    >
      <div className="flex items-center justify-between gap-2">
        <span className="inline-flex items-center gap-1 rounded-md bg-slate-100 px-2 py-0.5 text-[10px] font-bold tracking-wide text-slate-600 dark:bg-slate-800 dark:text-slate-300">
          {offer.tier === 'UNLIMITED' ? <Crown className="h-3 w-3 text-amber-500" /> : null}
          {offerTierLabel(offer)}
        </span>
        {offer.recommended ? (
          <span className="inline-flex items-center gap-1 rounded-full bg-gradient-to-r from-violet-600 to-fuchsia-600 px-2 py-0.5 text-[10px] font-bold text-white">
            <Sparkles className="h-3 w-3" />
            {t('cockpit.shop.hot')}
          </span>
        ) : texts.badge ? (
          <span className="rounded-full bg-violet-50 px-2 py-0.5 text-[10px] font-semibold text-violet-700 dark:bg-violet-500/10 dark:text-violet-300">{texts.badge}</span>
        ) : null}
      </div>
      <h3 className="mt-2 text-base font-bold text-slate-900 dark:text-white" data-testid="offer-name">
        {texts.name}
      </h3>
      <div className="mt-1 flex items-baseline gap-1">
        <span className="text-2xl font-black tabular-nums text-slate-900 dark:text-white">{offer.price}</span>
        <span className="text-xs text-slate-500">{periodKey(offer) ? t(periodKey(offer)!) : offer.period}</span>
      </div>
      <p className="mt-1 line-clamp-2 text-xs text-slate-500 dark:text-slate-400">{texts.desc}</p>
      <ul className="mt-3 flex-1 space-y-1">
        {texts.features.slice(0, 3).map((f) => (
          <li key={f} className="flex items-start gap-1.5 text-xs text-slate-600 dark:text-slate-300">
            <Check className="mt-0.5 h-3 w-3 flex-none text-emerald-500" />
            {f}
          </li>
        ))}
      </ul>
      <Button className="mt-4 w-full" tone={offer.recommended ? 'primary' : 'soft'} onClick={onSubscribe} data-testid="offer-subscribe">
        {t('cockpit.shop.subscribe')}
      </Button>
    </div>
  );
}

function RedeemBox() {
  const store = useAppStore();
  const { t } = useI18n();
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const submit = async () => {
    if (!code.trim() || busy) return;
    setBusy(true);
    const ok = await store.rechargeCode(code);
    setBusy(false);
    if (ok) {
      alertUser(t('cockpit.shop.redeemSuccess'));
      setCode('');
      store.setActiveTab('plans');
    }
  };
  return (
    <div className="mt-6 flex flex-wrap items-center gap-4 rounded-2xl border border-dashed border-violet-300 bg-violet-50/50 p-4 dark:border-violet-500/30 dark:bg-violet-500/5">
      <div className="flex min-w-[12rem] flex-1 items-start gap-3">
        <Gift className="mt-0.5 h-5 w-5 flex-none text-violet-500" />
        <div>
          <p className="text-sm font-bold text-slate-800 dark:text-slate-100">{t('cockpit.shop.haveRedeem')}</p>
          <p className="text-xs text-slate-500 dark:text-slate-400">{t('cockpit.shop.haveRedeemDesc')}</p>
        </div>
      </div>
      <div className="flex w-full max-w-md flex-1 gap-2">
        <TextField
          value={code}
          placeholder={t('cockpit.shop.redeemPlaceholder')}
          onChange={(e) => setCode(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void submit();
          }}
          data-testid="shop-redeem-code"
        />
        <Button className="flex-none" disabled={!code.trim() || busy} onClick={() => void submit()} data-testid="shop-redeem-submit">
          {busy ? t('cockpit.shop.redeemBusy') : t('cockpit.shop.redeemSubmit')}
        </Button>
      </div>
    </div>
  );
}

export default function ShopView() {
  const store = useAppStore();
  const { t } = useI18n();
  const [filter, setFilter] = useState<OfferFilter>('all');
  const [checkout, setCheckout] = useState<StorePlan | null>(null);
  const offers = store.storePlans;

  if (checkout) return <Checkout offer={checkout} onBack={() => setCheckout(null)} />;

  const loaded = store.storePlansLoaded;
  const shown = offers.filter((o) => matchesFilter(o, filter));
  return (
    <div className="mx-auto w-full max-w-5xl" data-testid="shop-view">
      <div className="mb-4">
        <h1 className="text-xl font-bold tracking-tight text-slate-900 dark:text-white">{t('cockpit.shop.title')}</h1>
        <p className="mt-0.5 text-sm text-slate-500 dark:text-slate-400">{t('cockpit.shop.subtitle')}</p>
      </div>
      {loaded ? (
        <>
          <div className="mb-4 flex flex-wrap gap-2" role="tablist">
            {visibleFilters(offers).map((f) => (
              <button
                key={f}
                type="button"
                role="tab"
                aria-selected={filter === f}
                onClick={() => setFilter(f)}
                className={cx(
                  'rounded-full border px-3 py-1 text-xs font-semibold transition',
                  filter === f
                    ? 'border-violet-500 bg-violet-600 text-white shadow-sm shadow-violet-500/30'
                    : 'border-border bg-card text-slate-600 hover:border-violet-300 dark:text-slate-300',
                )}
              >
                {t(`cockpit.shop.${FILTER_KEY[f]}`, { count: offers.length })}
              </button>
            ))}
          </div>
          {shown.length === 0 ? (
            <p className="rounded-2xl border border-dashed border-border py-12 text-center text-sm text-slate-400">{t('cockpit.shop.empty')}</p>
          ) : (
            <div className="grid grid-cols-[repeat(auto-fill,minmax(13rem,1fr))] gap-4">
              {shown.map((o) => (
                <OfferCard key={o.id} offer={o} onSubscribe={() => setCheckout(o)} />
              ))}
            </div>
          )}
        </>
      ) : (
        <OffersPending />
      )}
      <RedeemBox />
    </div>
  );
}
