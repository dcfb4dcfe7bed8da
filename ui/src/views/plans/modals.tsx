// The plans view's own modals: redeem a code, refill a quota, renew with a code.
import { useEffect, useRef, useState } from 'react';
import { CheckCircle2, Gift, KeyRound, Wallet } from 'lucide-react';
import { renewSubscription } from '../../api/endpoints';
import type { Plan } from '../../api/records';
import type { QuotaType } from '../../api/types';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import { money, refillAvailable, refillQuote, roundPercent } from './formulas';
import { alertUser, Button, Modal, Row, TextField } from './ui';

/** A code the sandbox cloud accepts again and again (opens a day pass). */
export const SAMPLE_REDEEM_CODE = 'HX-TEST-REUS-0001';

function useLater() {
  const timers = useRef<Array<ReturnType<typeof setTimeout>>>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  return (fn: () => void, ms: number) => {
    timers.current.push(setTimeout(fn, ms));
  };
}

export function RedeemModal({ onClose }: { onClose: () => void }) {
  const store = useAppStore();
  const { t } = useI18n();
  const later = useLater();
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState(false);

  const submit = async () => {
    if (!code.trim() || busy) return;
    setBusy(true);
    const ok = await store.rechargeCode(code);
    setBusy(false);
    if (ok) {
      setDone(true);
      setCode('');
      later(onClose, 1200);
    } else {
      alertUser(t('cockpit.redeem.failed'));
    }
  };

  return (
    <Modal
      testId="redeem-modal"
      title={t('cockpit.redeem.title')}
      subtitle={t('cockpit.redeem.subtitle')}
      onClose={onClose}
      footer={
        <>
          <Button tone="ghost" onClick={onClose}>
            {t('cockpit.redeem.cancel')}
          </Button>
          <Button disabled={!code.trim() || busy} onClick={() => void submit()}>
            {busy ? t('cockpit.redeem.busy') : t('cockpit.redeem.submit')}
          </Button>
        </>
      }
    >
      {done ? (
        <p className="flex items-center gap-2 rounded-lg bg-emerald-50 px-3 py-2 text-sm font-medium text-emerald-700 dark:bg-emerald-500/10 dark:text-emerald-300">
          <CheckCircle2 className="h-4 w-4" />
          {t('cockpit.redeem.success')}
        </p>
      ) : (
        <>
          <div className="mb-2 flex items-center justify-between">
            <label className="text-sm font-semibold text-slate-700 dark:text-slate-200" htmlFor="redeem-code">
              {t('cockpit.redeem.label')}
            </label>
            <Button small tone="soft" onClick={() => setCode(SAMPLE_REDEEM_CODE)}>
              <Gift className="h-3 w-3" />
              {t('cockpit.redeem.fillTest')}
            </Button>
          </div>
          <TextField
            id="redeem-code"
            value={code}
            placeholder={t('cockpit.redeem.placeholder')}
            onChange={(e) => setCode(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void submit();
            }}
          />
        </>
      )}
    </Modal>
  );
}

const LABEL_KEY: Record<QuotaType, string> = { '5h': 'quota5h', '4h': 'quota5h', week: 'quotaWeek', month: 'quotaMonth' };

export function RefillModal({ plan, type, onClose }: { plan: Plan; type: QuotaType; onClose: () => void }) {
  const store = useAppStore();
  const { t } = useI18n();
  const later = useLater();
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<string | null>(null);
  const label = t(`cockpit.resetQuota.options.${LABEL_KEY[type]}.label`);
  const balance = store.user.balance;
  // The quote is fixed when the modal opens: the refill that closes it changes the plan and balance.
  const [quote] = useState(() => refillQuote(type, refillAvailable(plan, type), balance));

  const confirm = async () => {
    setBusy(true);
    const outcome = await store.resetPlanQuota(plan.id, type, quote.cost);
    setBusy(false);
    if (outcome.success) {
      setResult(outcome.message);
      later(onClose, 900);
    } else {
      alertUser(outcome.message);
    }
  };

  return (
    <Modal
      testId="refill-modal"
      title={t('cockpit.resetQuota.title', { label })}
      subtitle={t('cockpit.resetQuota.subtitle', { plan: plan.planName, label })}
      onClose={onClose}
      footer={
        <>
          <Button tone="ghost" onClick={onClose}>
            {t('cockpit.resetQuota.cancel')}
          </Button>
          <Button disabled={!quote.enough || busy || result !== null} onClick={() => void confirm()} data-testid="refill-confirm">
            {busy ? t('cockpit.resetQuota.busy') : t('cockpit.resetQuota.confirm', { cost: money(quote.cost) })}
          </Button>
        </>
      }
    >
      <div className="rounded-xl border border-border bg-slate-50/60 px-4 py-2 dark:bg-slate-900/40">
        <Row label={t('cockpit.resetQuota.usage')} value={t('cockpit.resetQuota.usageValue', { available: roundPercent(quote.available * 10) / 10, deficit: roundPercent(quote.deficit * 10) / 10 })} />
        <Row label={t('cockpit.resetQuota.deduct')} value={`- $${money(quote.cost)}`} strong testId="refill-cost" />
        <Row label={t('cockpit.resetQuota.balance')} value={`$${money(balance)}`} />
        <Row label={t('cockpit.resetQuota.after')} value={`$${money(quote.balanceAfter)}`} />
      </div>
      {!quote.enough ? (
        <div className="mt-3 flex items-center justify-between gap-2 rounded-lg bg-rose-50 px-3 py-2 text-sm text-rose-700 dark:bg-rose-500/10 dark:text-rose-300">
          <span className="flex items-center gap-1.5">
            <Wallet className="h-4 w-4" />
            {t('cockpit.resetQuota.insufficient')}
          </span>
          <Button
            small
            tone="danger"
            onClick={() => {
              onClose();
              store.setActiveTab('transactions');
            }}
          >
            {t('cockpit.resetQuota.goRecharge')}
          </Button>
        </div>
      ) : null}
      {result ? (
        <p className="mt-3 flex items-center gap-2 rounded-lg bg-emerald-50 px-3 py-2 text-sm font-medium text-emerald-700 dark:bg-emerald-500/10 dark:text-emerald-300">
          <CheckCircle2 className="h-4 w-4" />
          {result}
        </p>
      ) : null}
    </Modal>
  );
}

function localDateTime(iso: string | undefined): string {
  const ms = iso ? Date.parse(iso) : NaN;
  return Number.isNaN(ms) ? iso ?? '' : new Date(ms).toLocaleString();
}

const errorText = (error: unknown) => (error instanceof Error ? error.message : '');

/** Renewal with a code. It calls the cloud itself, then reloads through the store. */
export function RenewalModal({ plan, onClose }: { plan: Plan; onClose: () => void }) {
  const store = useAppStore();
  const { t } = useI18n();
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [done, setDone] = useState<{ newExpiresAt?: string; addedDays?: number; message: string } | null>(null);

  const submit = async () => {
    if (!code.trim() || busy) return;
    setBusy(true);
    setError('');
    try {
      const answer = await renewSubscription(plan.id, code.trim());
      setDone({ newExpiresAt: answer?.new_expires_at, addedDays: answer?.added_days, message: answer?.message || t('cockpit.plansView.renewDone') });
      setCode('');
      void store.loadUserSubscriptions();
      void store.fetchTransactions();
    } catch (e) {
      setError(errorText(e) || t('cockpit.plansView.renewCodeInvalid'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      testId="renewal-modal"
      title={t('cockpit.plansView.renewTitle')}
      subtitle={t('cockpit.plansView.renewSubtitle')}
      onClose={onClose}
      footer={
        done ? (
          <Button tone="ghost" onClick={onClose}>
            {t('cockpit.plansView.done')}
          </Button>
        ) : (
          <>
            <Button tone="ghost" onClick={onClose}>
              {t('cockpit.plansView.cancel')}
            </Button>
            <Button disabled={!code.trim() || busy} onClick={() => void submit()} data-testid="renew-confirm">
              {busy ? t('cockpit.plansView.redeeming') : t('cockpit.plansView.confirmRenew')}
            </Button>
          </>
        )
      }
    >
      <div className="rounded-xl border border-border bg-slate-50/60 p-3 dark:bg-slate-900/40">
        <div className="flex items-center justify-between gap-2">
          <span className="font-semibold text-slate-800 dark:text-slate-100">{plan.planName}</span>
          <span className={plan.isExpired ? 'text-xs font-semibold text-rose-600' : 'text-xs font-semibold text-emerald-600'}>
            {plan.isExpired ? t('cockpit.plansView.stateExpired') : t('cockpit.plansView.stateActive')}
          </span>
        </div>
        <p className="mt-1 text-xs tabular-nums text-slate-500">{t('cockpit.plansView.currentEnd', { date: plan.expireTimeFormatted || t('cockpit.plansView.notSet') })}</p>
        <p className="mt-1 flex items-center gap-1 text-xs text-violet-600 dark:text-violet-300">
          <KeyRound className="h-3 w-3" />
          {t('cockpit.plansView.keyKept')}
        </p>
      </div>
      {done ? (
        <div className="mt-4 rounded-xl bg-emerald-50 p-4 text-sm text-emerald-800 dark:bg-emerald-500/10 dark:text-emerald-200" data-testid="renew-done">
          <p className="flex items-center gap-2 font-bold">
            <CheckCircle2 className="h-4 w-4" />
            {t('cockpit.plansView.renewedDays', { days: done.addedDays ?? 0 })}
          </p>
          <p className="mt-1 tabular-nums">{t('cockpit.plansView.newEnd', { date: localDateTime(done.newExpiresAt) })}</p>
          <button type="button" className="mt-3 text-xs font-semibold text-violet-700 hover:underline dark:text-violet-300" onClick={() => setDone(null)}>
            {t('cockpit.plansView.renewAnother')}
          </button>
        </div>
      ) : (
        <div className="mt-4">
          <label htmlFor="renew-code" className="text-sm font-semibold text-slate-700 dark:text-slate-200">
            {t('cockpit.plansView.renewCodeLabel')}
          </label>
          <p className="mb-2 text-[11px] text-slate-400">{t('cockpit.plansView.renewCodeHint')}</p>
          <TextField
            id="renew-code"
            value={code}
            placeholder="RN-XXXX-XXXX-XXXX"
            onChange={(e) => setCode(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') void submit();
            }}
          />
          {error ? <p className="mt-2 text-sm text-rose-600 dark:text-rose-400">{error}</p> : null}
        </div>
      )}
    </Modal>
  );
}
