// The wallet view (tab "wallet-recharge"): tiers, custom amount and bonus, methods, and the success
// screen. Only wallet codes reach the cloud today; the view says so, and the balance is the cloud's.
import { useState } from 'react';
import { ArrowLeft, CheckCircle2, Info, Wallet } from 'lucide-react';
import { useAppStore } from '../../store/context';
import { alertUser, Button, cx, RedeemCodeField, Row, TextField } from '../plans/ui';
import { useI18n } from '../useI18n';
import { MethodList } from './Checkout';
import { cleanAmountInput, DEFAULT_TIER, isScanMethod, money, toCny, WALLET_METHODS, WALLET_TIERS, walletAmount, type WalletMethod } from './formulas';
import { useCnyRate } from './useCnyRate';

export default function WalletView() {
  const store = useAppStore();
  const { t } = useI18n();
  const rate = useCnyRate();
  const [tier, setTier] = useState<number | null>(DEFAULT_TIER);
  const [custom, setCustom] = useState('');
  const [method, setMethod] = useState<WalletMethod>('redeem');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [success, setSuccess] = useState<{ amount: number; bonus: number; method: WalletMethod; before: number } | null>(null);
  const balance = store.user.balance;
  const k = walletAmount(custom, tier, balance);
  const cny = toCny(k.amount, rate);

  const pay = async () => {
    if (method === 'redeem') {
      if (!code.trim()) {
        alertUser(t('cockpit.walletRecharge.blankCode'));
        return;
      }
      setBusy(true);
      const before = store.user.balance;
      const ok = await store.rechargeCode(code.trim());
      setBusy(false);
      if (ok) {
        setSuccess({ amount: 0, bonus: 0, method, before });
        setCode('');
      }
      return;
    }
    if (k.amount <= 0) {
      alertUser(t('cockpit.walletRecharge.invalidAmount'));
      return;
    }
    setBusy(true);
    await new Promise((resolve) => setTimeout(resolve, 600));
    const ok = await store.rechargeBalance(k.amount + k.bonus, method);
    setBusy(false);
    if (ok) setSuccess({ amount: k.amount, bonus: k.bonus, method, before: balance });
  };

  if (success) {
    // For a code, what reached the wallet is what the cloud's balance grew by.
    const amount = success.method === 'redeem' ? Math.max(0, balance - success.before) : success.amount;
    return (
      <div className="mx-auto w-full max-w-lg rounded-2xl border border-emerald-200 bg-card p-6 text-center shadow-xl dark:border-emerald-500/30" data-testid="wallet-success">
        <CheckCircle2 className="mx-auto h-12 w-12 text-emerald-500" />
        <h2 className="mt-3 text-lg font-bold text-slate-900 dark:text-white">{t('cockpit.walletRecharge.successTitle')}</h2>
        <p className="mt-1 text-sm text-slate-500">
          {t('cockpit.walletRecharge.successDesc', {
            amount: money(amount),
            bonus: success.bonus > 0 ? t('cockpit.walletRecharge.bonusPart', { bonus: money(success.bonus) }) : '',
          })}
        </p>
        <div className="mt-4 rounded-xl bg-slate-50 px-4 py-2 text-left dark:bg-slate-900/50">
          <Row label={t('cockpit.walletRecharge.credited')} value={`$${money(amount)}`} />
          {success.bonus > 0 ? <Row label={t('cockpit.walletRecharge.bonusReceived')} value={`+ $${money(success.bonus)}`} /> : null}
          {isScanMethod(success.method) ? <Row label={t('cockpit.walletRecharge.localPaid')} value={`¥${toCny(success.amount, rate)} CNY`} /> : null}
          <Row label={t('cockpit.walletRecharge.balanceNow')} value={`$${money(balance)}`} strong testId="wallet-balance-after" />
          <Row label={t('cockpit.walletRecharge.method')} value={t(`cockpit.walletRecharge.methods.${success.method}`)} />
        </div>
        <div className="mt-5 flex flex-wrap justify-center gap-2">
          <Button onClick={() => store.setActiveTab('shop')}>{t('cockpit.walletRecharge.goShop')}</Button>
          <Button tone="ghost" onClick={() => store.setActiveTab('transactions')}>
            {t('cockpit.walletRecharge.viewLedger')}
          </Button>
        </div>
      </div>
    );
  }

  const payLabel = busy
    ? t('cockpit.walletRecharge.payBusy')
    : method === 'redeem'
      ? t('cockpit.walletRecharge.payRedeem')
      : method === 'bank'
        ? t('cockpit.walletRecharge.payBank', { amount: money(k.amount) })
        : t('cockpit.walletRecharge.payScan', { cny, usd: money(k.amount) });

  return (
    <div className="mx-auto w-full max-w-5xl" data-testid="wallet-view">
      <div className="mb-4 flex flex-wrap items-center justify-between gap-2">
        <Button small tone="ghost" onClick={() => store.setActiveTab('transactions')}>
          <ArrowLeft className="h-3.5 w-3.5" />
          {t('cockpit.walletRecharge.back')}
        </Button>
        <span className="text-xs text-slate-500">{t('cockpit.walletRecharge.subtitleBanner')}</span>
      </div>
      <p className="mb-4 flex items-start gap-2 rounded-xl border border-amber-200 bg-amber-50 px-4 py-3 text-sm text-amber-900 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-100" data-testid="wallet-no-online-payment">
        <Info className="mt-0.5 h-4 w-4 flex-none" />
        {t('cockpit.walletRecharge.noOnlinePayment')}
      </p>
      <div className="grid gap-4 md:grid-cols-[3fr_2fr]">
        <div className="rounded-2xl border border-border bg-card p-5 shadow-md dark:shadow-black/30">
          <div className="rounded-xl bg-gradient-to-br from-violet-600 to-fuchsia-600 p-4 text-white">
            <p className="flex items-center gap-1.5 text-xs opacity-90">
              <Wallet className="h-3.5 w-3.5" />
              {t('cockpit.walletRecharge.currentBalance')} · {t('cockpit.walletRecharge.cloudBalance')}
            </p>
            <p className="mt-1 text-3xl font-black tabular-nums" data-testid="wallet-balance">
              ${money(balance)} <span className="text-sm font-semibold opacity-80">USD</span>
            </p>
            <p className="mt-1 text-xs opacity-80">
              {t('cockpit.walletRecharge.account')} {store.user.email || '—'}
            </p>
          </div>
          <p className="mt-4 text-sm font-bold text-slate-800 dark:text-slate-100">{t('cockpit.walletRecharge.chooseAmount')}</p>
          <p className="text-[11px] text-slate-500">{t('cockpit.walletRecharge.perpetualHint')}</p>
          <div className="mt-2 grid grid-cols-3 gap-2">
            {WALLET_TIERS.map((tr) => (
              <button
                key={tr.amount}
                type="button"
                onClick={() => {
                  setTier(tr.amount);
                  setCustom('');
                }}
                className={cx(
                  'relative rounded-xl border p-2 text-left transition',
                  tier === tr.amount && custom === '' ? 'border-violet-500 bg-violet-50 dark:bg-violet-500/10' : 'border-border hover:border-violet-300',
                )}
              >
                {tr.hot ? (
                  <span className="absolute -right-1 -top-2 rounded-full bg-rose-500 px-1.5 py-0.5 text-[9px] font-bold text-white">
                    {t('cockpit.walletRecharge.bonusTag', { bonus: tr.bonus })}
                  </span>
                ) : null}
                <span className="block text-base font-black tabular-nums text-slate-900 dark:text-white">${tr.amount}</span>
                <span className="block text-[11px] text-slate-500">{t(`cockpit.walletRecharge.${tr.label}`)}</span>
                {tr.bonus > 0 ? <span className="block text-[10px] font-semibold text-emerald-600">{t('cockpit.walletRecharge.bonusLine', { bonus: tr.bonus })}</span> : null}
              </button>
            ))}
          </div>
          <label htmlFor="wallet-custom" className="mt-3 block text-xs font-semibold text-slate-700 dark:text-slate-200">
            {t('cockpit.walletRecharge.customLabel')}
          </label>
          <TextField
            id="wallet-custom"
            className="mt-1"
            inputMode="decimal"
            value={custom}
            placeholder={t('cockpit.walletRecharge.customPlaceholder')}
            onChange={(e) => {
              setCustom(cleanAmountInput(e.target.value));
              setTier(null);
            }}
          />
          <div className="mt-3 border-t border-border pt-2">
            <Row label={t('cockpit.walletRecharge.principal')} value={`$${money(k.amount)}`} />
            {k.bonus > 0 ? <Row label={t('cockpit.walletRecharge.bonusGift')} value={`+ $${money(k.bonus)}`} /> : null}
            <Row label={t('cockpit.walletRecharge.after')} value={`$${money(k.balanceAfter)}`} strong />
          </div>
        </div>

        <div className="rounded-2xl border border-border bg-card p-5 shadow-md dark:shadow-black/30">
          <p className="text-sm font-bold text-slate-800 dark:text-slate-100">{t('cockpit.walletRecharge.chooseMethod')}</p>
          <Row label={t('cockpit.walletRecharge.base')} value={`$${money(k.amount)}`} />
          {isScanMethod(method) ? <Row label={t('cockpit.checkout.rate')} value={`${t('cockpit.checkout.rateValue', { rate })} · ¥${cny}`} /> : null}
          <p className="mb-3 mt-1 rounded-lg bg-amber-50 px-3 py-2 text-xs text-amber-800 dark:bg-amber-500/10 dark:text-amber-200">{t('cockpit.walletRecharge.onlinePayPendingTip')}</p>
          <MethodList methods={WALLET_METHODS} chosen={method} onChoose={setMethod} label={(m) => t(`cockpit.walletRecharge.methods.${m}`)} notOpen={t('cockpit.walletRecharge.notOpen')} />
          <div className="mt-4 rounded-xl bg-slate-50 p-3 dark:bg-slate-900/50">
            {method === 'redeem' ? (
              <RedeemCodeField
                id="wallet-code"
                label={t('cockpit.walletRecharge.redeemLabel')}
                placeholder={t('cockpit.walletRecharge.redeemPlaceholder')}
                hint={t('cockpit.walletRecharge.redeemHint')}
                value={code}
                onChange={setCode}
              />
            ) : method === 'bank' ? (
              <p className="text-xs text-slate-500">{t('cockpit.walletRecharge.cardNotice')}</p>
            ) : (
              <p className="text-xs text-slate-500">{t('cockpit.walletRecharge.scanHint')}</p>
            )}
          </div>
          <Button
            className="mt-4 w-full"
            data-testid="wallet-pay"
            disabled={busy || (method === 'redeem' ? !code.trim() : k.amount <= 0)}
            onClick={() => void pay()}
          >
            {payLabel}
          </Button>
        </div>
      </div>
    </div>
  );
}
