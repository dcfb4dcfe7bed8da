// The checkout of one offer: order summary, payment methods, pay button and the success screen.
import { useEffect, useRef, useState } from 'react';
import { ArrowLeft, CheckCircle2, CreditCard, Gift, Globe2, QrCode, Wallet } from 'lucide-react';
import type { StorePlan } from '../../api/records';
import { useAppStore } from '../../store/context';
import { alertUser, Button, cx, RedeemCodeField, Row, TextField } from '../plans/ui';
import { useI18n } from '../useI18n';
import { CHECKOUT_METHODS, isScanMethod, money, offerTexts, periodKey, priceOf, toCny, type CheckoutMethod } from './formulas';
import { useCnyRate } from './useCnyRate';

const ICONS: Record<CheckoutMethod, typeof Wallet> = { redeem: Gift, balance: Wallet, wechat: QrCode, alipay: QrCode, bank: CreditCard };

export function MethodList<M extends string>({
  methods,
  chosen,
  onChoose,
  label,
  notOpen,
}: {
  methods: readonly { id: M; enabled: boolean }[];
  chosen: M;
  onChoose: (m: M) => void;
  label: (m: M) => string;
  notOpen: string;
}) {
  return (
    <div className="grid gap-2" role="radiogroup">
      {methods.map(({ id, enabled }) => {
        const Icon = ICONS[id as CheckoutMethod] ?? Wallet;
        return (
          <button
            key={id}
            type="button"
            role="radio"
            aria-checked={chosen === id}
            disabled={!enabled}
            data-testid={`method-${id}`}
            onClick={() => enabled && onChoose(id)}
            className={cx(
              'flex items-center justify-between rounded-xl border px-3 py-2 text-left text-sm transition',
              chosen === id ? 'border-violet-500 bg-violet-50 font-semibold text-violet-800 dark:bg-violet-500/10 dark:text-violet-200' : 'border-border text-slate-700 dark:text-slate-200',
              enabled ? 'hover:border-violet-300' : 'cursor-not-allowed opacity-50',
            )}
          >
            <span className="flex items-center gap-2">
              <Icon className="h-4 w-4" />
              {label(id)}
            </span>
            {!enabled ? <span className="rounded bg-slate-100 px-1.5 py-0.5 text-[10px] text-slate-500 dark:bg-slate-800">{notOpen}</span> : null}
          </button>
        );
      })}
    </div>
  );
}

export function Checkout({ offer, onBack }: { offer: StorePlan; onBack: () => void }) {
  const store = useAppStore();
  const { t, locale } = useI18n();
  const rate = useCnyRate();
  const texts = offerTexts(offer, locale);
  const [method, setMethod] = useState<CheckoutMethod>('redeem');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [paid, setPaid] = useState(false);
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);

  const price = priceOf(offer.price, 20);
  const cny = toCny(price, rate);
  const balance = store.user.balance;
  const enough = balance >= price;
  const goPlans = () => store.setActiveTab('plans');

  const pay = async () => {
    if (method === 'balance' && !enough) {
      alertUser(t('cockpit.checkout.insufficientAlert', { balance: money(balance), price: money(price) }));
      return;
    }
    if (method === 'redeem' && !code.trim()) {
      alertUser(t('cockpit.checkout.blankCodeAlert'));
      return;
    }
    setBusy(true);
    await new Promise((resolve) => timers.current.push(setTimeout(resolve, 600)));
    const ok = await store.purchasePlan(offer.id, method, code.trim());
    setBusy(false);
    if (ok) {
      setPaid(true);
      timers.current.push(setTimeout(goPlans, 6000));
    }
  };

  const payLabel = busy
    ? t('cockpit.checkout.payBusy')
    : method === 'redeem'
      ? t('cockpit.checkout.payRedeem')
      : method === 'balance'
        ? t('cockpit.checkout.payBalance', { price: money(price) })
        : method === 'bank'
          ? t('cockpit.checkout.payBank', { price: money(price) })
          : t('cockpit.checkout.payScan', { cny, usd: money(price) });

  if (paid) {
    return (
      <div className="mx-auto w-full max-w-lg rounded-2xl border border-emerald-200 bg-card p-6 text-center shadow-xl dark:border-emerald-500/30" data-testid="checkout-success">
        <CheckCircle2 className="mx-auto h-12 w-12 text-emerald-500" />
        <h2 className="mt-3 text-lg font-bold text-slate-900 dark:text-white">{t('cockpit.checkout.successTitle')}</h2>
        <p className="mt-1 text-sm text-slate-500">{t('cockpit.checkout.successDesc', { planName: texts.name })}</p>
        <div className="mt-4 rounded-xl bg-slate-50 px-4 py-2 text-left dark:bg-slate-900/50">
          <Row label={t('cockpit.checkout.successPlan')} value={texts.name} />
          <Row label={t('cockpit.checkout.successUsd')} value={method === 'redeem' ? t('cockpit.checkout.redeemZero') : `$${money(price)} USD`} />
          {isScanMethod(method) ? <Row label={t('cockpit.checkout.localPaid')} value={`¥${cny} CNY (${t('cockpit.checkout.rateValue', { rate })})`} /> : null}
          <Row label={t('cockpit.checkout.channel')} value={t(`cockpit.checkout.channels.${method}`)} />
          <Row label={t('cockpit.checkout.status')} value={<span className="text-emerald-600">{t('cockpit.checkout.statusValue')}</span>} />
        </div>
        <div className="mt-5 flex flex-wrap justify-center gap-2">
          <Button onClick={goPlans}>{t('cockpit.checkout.viewPlans')}</Button>
          <Button tone="ghost" onClick={() => store.setActiveTab('transactions')}>
            {t('cockpit.checkout.viewLedger')}
          </Button>
        </div>
      </div>
    );
  }

  return (
    <div className="mx-auto w-full max-w-5xl" data-testid="checkout">
      <div className="mb-4 flex flex-wrap items-center justify-between gap-2">
        <Button small tone="ghost" onClick={onBack}>
          <ArrowLeft className="h-3.5 w-3.5" />
          {t('cockpit.checkout.back')}
        </Button>
        <span className="flex items-center gap-1.5 text-xs text-slate-500">
          <Globe2 className="h-3.5 w-3.5 text-violet-500" />
          {t('cockpit.checkout.banner')}
        </span>
      </div>
      <div className="grid gap-4 md:grid-cols-2">
        <div className="rounded-2xl border border-border bg-card p-5 shadow-md dark:shadow-black/30">
          <p className="text-xs font-semibold uppercase tracking-wide text-slate-400">{t('cockpit.checkout.orderInfo')}</p>
          <h2 className="mt-1 text-lg font-bold text-slate-900 dark:text-white">{texts.name}</h2>
          <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{texts.desc}</p>
          <div className="mt-4 border-t border-border pt-3">
            <Row label={t('cockpit.checkout.cycle')} value={periodKey(offer) ? t(periodKey(offer)!) : offer.period} />
            <Row label={t('cockpit.checkout.unit')} value={t('cockpit.checkout.unitValue')} />
            <Row label={t('cockpit.checkout.line')} value={t('cockpit.checkout.lineValue')} />
            <Row label={t('cockpit.checkout.baseUsd')} value={method === 'redeem' ? '$0.00' : `$${money(price)}`} strong />
            {isScanMethod(method) ? (
              <>
                <Row label={t('cockpit.checkout.rate')} value={t('cockpit.checkout.rateValue', { rate })} />
                <Row label={t('cockpit.checkout.localDue')} value={`¥${cny} CNY`} strong />
              </>
            ) : null}
          </div>
        </div>

        <div className="rounded-2xl border border-border bg-card p-5 shadow-md dark:shadow-black/30">
          <p className="text-sm font-bold text-slate-800 dark:text-slate-100">{t('cockpit.checkout.chooseMethod')}</p>
          <p className="mb-3 mt-1 rounded-lg bg-amber-50 px-3 py-2 text-xs text-amber-800 dark:bg-amber-500/10 dark:text-amber-200">{t('cockpit.checkout.onlinePayPendingTip')}</p>
          <MethodList methods={CHECKOUT_METHODS} chosen={method} onChoose={setMethod} label={(m) => t(`cockpit.checkout.methods.${m}`)} notOpen={t('cockpit.checkout.notOpen')} />

          <div className="mt-4 rounded-xl bg-slate-50 p-3 dark:bg-slate-900/50">
            {method === 'balance' ? (
              <>
                <Row label={t('cockpit.checkout.balanceCurrent')} value={`$${money(balance)}`} testId="checkout-balance" />
                <Row label={t('cockpit.checkout.balanceDue')} value={`- $${money(price)}`} />
                <Row label={t('cockpit.checkout.balanceAfter')} value={`$${money(enough ? balance - price : balance)}`} strong />
                {!enough ? <p className="mt-2 text-xs text-rose-600 dark:text-rose-400">{t('cockpit.checkout.insufficientBalanceWarn')}</p> : null}
              </>
            ) : method === 'redeem' ? (
              <RedeemCodeField
                id="checkout-code"
                label={t('cockpit.checkout.redeemLabel')}
                placeholder={t('cockpit.checkout.redeemPlaceholder')}
                hint={t('cockpit.checkout.redeemDesc')}
                value={code}
                onChange={setCode}
              />
            ) : method === 'bank' ? (
              <>
                <div className="grid grid-cols-2 gap-2">
                  <TextField disabled placeholder={t('cockpit.checkout.cardNumber')} className="col-span-2" />
                  <TextField disabled placeholder={t('cockpit.checkout.cardHolder')} className="col-span-2" />
                  <TextField disabled placeholder={t('cockpit.checkout.cardExpiry')} />
                  <TextField disabled placeholder={t('cockpit.checkout.cardCvv')} />
                </div>
                <p className="mt-1.5 text-[11px] text-slate-500">{t('cockpit.checkout.cardChargeNotice')}</p>
              </>
            ) : (
              <p className="text-xs text-slate-500">{t(`cockpit.checkout.${method}Desc`, { rate })}</p>
            )}
          </div>

          <Button
            className="mt-4 w-full"
            data-testid="checkout-pay"
            disabled={busy || (method === 'balance' && !enough) || (method === 'redeem' && !code.trim())}
            onClick={() => void pay()}
          >
            {payLabel}
          </Button>
        </div>
      </div>
    </div>
  );
}
