// The plan-shop modal (activeModal "planShop"): the first four offers and a code tab in one dialog.
import { useState } from 'react';
import { Check } from 'lucide-react';
import { useAppStore } from '../../store/context';
import { Button, cx, Modal, TextField } from '../plans/ui';
import { useI18n } from '../useI18n';
import { offerTexts, periodKey } from './formulas';
import { OffersPending } from './OffersPending';

export function PlanShopModal() {
  const store = useAppStore();
  const { t, locale } = useI18n();
  const [tab, setTab] = useState<'shop' | 'redeem'>('shop');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const close = () => store.setActiveModal(null);

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    if (!code.trim() || busy) return;
    setBusy(true);
    const ok = await store.rechargeCode(code);
    setBusy(false);
    if (ok) {
      setCode('');
      close();
    }
  };

  const heading = (p: string) => (p === 'day' ? 'headingDay' : p === 'week' ? 'headingWeek' : 'headingMonth');

  return (
    <Modal wide testId="plan-shop-modal" title={t('cockpit.planShopModal.title')} subtitle={t('cockpit.planShopModal.desc')} onClose={close}>
      <div className="mb-4 flex gap-2" role="tablist">
        {(['shop', 'redeem'] as const).map((k) => (
          <button
            key={k}
            type="button"
            role="tab"
            aria-selected={tab === k}
            onClick={() => setTab(k)}
            className={cx(
              'rounded-full px-3 py-1 text-xs font-semibold',
              tab === k ? 'bg-violet-600 text-white' : 'bg-slate-100 text-slate-600 dark:bg-slate-800 dark:text-slate-300',
            )}
          >
            {t(k === 'shop' ? 'cockpit.planShopModal.tabShop' : 'cockpit.planShopModal.tabRedeem')}
          </button>
        ))}
      </div>
      {tab === 'shop' && !store.storePlansLoaded ? (
        <OffersPending />
      ) : tab === 'shop' ? (
        <div className="grid gap-3 sm:grid-cols-2">
          {store.storePlans.slice(0, 4).map((o) => {
            const texts = offerTexts(o, locale);
            return (
              <div key={o.id} className="flex flex-col rounded-xl border border-border p-3">
                <p className="text-[10px] font-bold uppercase tracking-wide text-violet-600 dark:text-violet-300">{t(`cockpit.planShopModal.${heading(o.periodType)}`)}</p>
                <div className="flex items-center justify-between gap-2">
                  <p className="font-bold text-slate-900 dark:text-white">{texts.name}</p>
                  {texts.badge ? <span className="rounded bg-violet-50 px-1.5 py-0.5 text-[10px] text-violet-700 dark:bg-violet-500/10 dark:text-violet-300">{texts.badge}</span> : null}
                </div>
                <p className="mt-1">
                  <span className="text-xl font-black tabular-nums text-slate-900 dark:text-white">{o.price}</span>{' '}
                  <span className="text-xs text-slate-500">{periodKey(o) ? t(periodKey(o)!) : o.period}</span>
                </p>
                <ul className="mt-2 flex-1 space-y-0.5">
                  {texts.features.slice(0, 3).map((f) => (
                    <li key={f} className="flex items-start gap-1 text-[11px] text-slate-600 dark:text-slate-300">
                      <Check className="mt-0.5 h-3 w-3 flex-none text-emerald-500" />
                      {f}
                    </li>
                  ))}
                </ul>
                <Button small className="mt-3" onClick={() => setTab('redeem')}>
                  {t('cockpit.planShopModal.subscribe')}
                </Button>
              </div>
            );
          })}
        </div>
      ) : (
        <form onSubmit={(e) => void submit(e)}>
          <label htmlFor="plan-shop-code" className="text-sm font-semibold text-slate-800 dark:text-slate-100">
            {t('cockpit.planShopModal.redeemTitle')}
          </label>
          <p className="mb-2 text-xs text-slate-500">{t('cockpit.planShopModal.redeemDesc')}</p>
          <TextField id="plan-shop-code" required value={code} placeholder={t('cockpit.planShopModal.redeemPlaceholder')} onChange={(e) => setCode(e.target.value)} />
          <Button type="submit" className="mt-3 w-full" disabled={busy || !code.trim()}>
            {busy ? t('cockpit.planShopModal.redeemBusy') : t('cockpit.planShopModal.redeemSubmit')}
          </Button>
        </form>
      )}
    </Modal>
  );
}
