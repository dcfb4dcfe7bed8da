// The account's money actions: redeem codes, wallet credit, purchases, renewals and quota refills.
// The store's actions of the same names call these. Every balance they set is one the cloud sent;
// the page never credits or debits the wallet on its own.
import { fetchCurrentUser, grantSubscription, redeemCode, renewSubscription, resetSubscriptionQuota } from '../api/endpoints';
import { num, numOrUndefined } from '../api/mapping';
import type { StorePlan } from '../api/records';
import type { QuotaType, RedeemAnswer } from '../api/types';
import { t } from '../i18n';
import { money, priceOf, round2 } from '../lib/money';
import { showAlert } from './alerts';
import { builtInStorePlans } from './defaults';
import type { QuotaResetOutcome, StoreApi } from './types';

/** Ids of the page's built-in offers (shown until the cloud's public plans arrive). */
export const BUILT_IN_OFFER_IDS: readonly string[] = builtInStorePlans().map((offer) => offer.id);

/**
 * The cloud plan an offer buys: a built-in offer maps to the day pass or the standard monthly plan;
 * an offer from the cloud's public plans is that plan.
 */
export function cloudPlanIdFor(offer: Pick<StorePlan, 'id' | 'periodType'>): string {
  if (!BUILT_IN_OFFER_IDS.includes(offer.id)) return offer.id;
  // The built-in day offer's id says "daily"; its period says day.
  return offer.id.includes('day') || offer.periodType === 'day' ? 'plan_day_pass' : 'plan_std_4h';
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : typeof error === 'string' ? error : '');

function setBalance(api: StoreApi, balance: number): void {
  api.setState((s) => ({ user: { ...s.user, balance } }));
}

function startLedgerReload(api: StoreApi): void {
  void api
    .getState()
    .fetchTransactions()
    .catch((error: unknown) => console.warn('拉取资金流水失败', error));
}

/** The balance after a wallet code: the cloud's new balance, else the account's as the cloud now reports it. */
async function creditedBalance(api: StoreApi, answer: RedeemAnswer, amount: number): Promise<number> {
  const sent = numOrUndefined(answer.new_balance);
  if (sent !== undefined) return sent;
  try {
    const me = await fetchCurrentUser();
    const reported = numOrUndefined(me?.balance);
    if (reported !== undefined) return reported;
  } catch (error) {
    console.warn('拉取账户余额失败', error);
  }
  // The cloud confirmed the credit of this amount; add it to what it reported before.
  return round2(api.getState().user.balance + amount);
}

type Redeemed = { kind: 'balance'; amount: number; balance: number; answer: RedeemAnswer } | { kind: 'plan'; answer: RedeemAnswer };

async function redeem(api: StoreApi, code: string): Promise<Redeemed> {
  const answer = (await redeemCode(code.trim())) ?? {};
  if (answer.type === 'BALANCE') {
    const amount = num(answer.face_value_usd);
    const balance = await creditedBalance(api, answer, amount);
    setBalance(api, balance);
    return { kind: 'balance', amount, balance, answer };
  }
  return { kind: 'plan', answer };
}

export async function rechargeCode(api: StoreApi, code: string): Promise<boolean> {
  if (!code || !code.trim()) {
    showAlert(t('cockpit.alerts.enterCodePrompt'));
    return false;
  }
  try {
    const result = await redeem(api, code);
    if (result.kind === 'balance') {
      startLedgerReload(api);
      showAlert(result.answer.message || t('cockpit.alerts.redeemBalanceSuccess', { amount: money(result.amount), balance: money(result.balance) }));
      return true;
    }
    await api.getState().loadUserSubscriptions();
    startLedgerReload(api);
    showAlert(result.answer.message || t('cockpit.alerts.redeemPlanSuccess', { plan: result.answer.plan_name || 'VIP' }));
    return true;
  } catch (error) {
    showAlert(errorText(error) || t('cockpit.alerts.codeInvalid'));
    return false;
  }
}

/**
 * A wallet top-up by an online payment method. No payment method reaches the cloud yet, so nothing
 * is credited: the person is told so and pointed to the wallet code; the balance stays the cloud's.
 */
export async function rechargeBalance(api: StoreApi, amount: number, method = 'wechat'): Promise<boolean> {
  void api;
  void method;
  if (!(amount > 0)) return false;
  showAlert(t('cockpit.walletRecharge.noOnlinePayment'));
  return false;
}

export async function purchasePlan(api: StoreApi, offerId: string, method = 'balance', code?: string): Promise<boolean> {
  const offer = api.getState().storePlans.find((o) => o.id === offerId);
  if (!offer) return false;

  const price = priceOf(offer.price, 19.9);
  const balance = api.getState().user.balance;
  if (method === 'balance' && balance < price) {
    showAlert(t('cockpit.checkout.insufficientAlert', { balance: money(balance), price: money(price) }));
    return false;
  }

  if (method === 'redeem') {
    if (!code || !code.trim()) {
      showAlert(t('cockpit.alerts.enterCodePrompt'));
      return false;
    }
    try {
      const result = await redeem(api, code);
      if (result.kind === 'balance') {
        startLedgerReload(api);
        // The buyer stays on the checkout to pay from the wallet.
        showAlert(t('cockpit.alerts.codeRechargeSuccess', { amount: money(result.amount), balance: money(result.balance) }));
        return false;
      }
      await api.getState().loadUserSubscriptions();
      startLedgerReload(api);
      showAlert(result.answer.message || t('cockpit.alerts.redeemPlanSuccess', { plan: result.answer.plan_name || offer.name }));
      return true;
    } catch (error) {
      showAlert(errorText(error) || t('cockpit.alerts.codeInvalid'));
      return false;
    }
  }

  // A failed purchase adds nothing: the person sees the cloud's refusal and the list stays as it was.
  let answer: unknown;
  try {
    answer = await grantSubscription(cloudPlanIdFor(offer));
  } catch (error) {
    showAlert(t('cockpit.checkout.purchaseFailed', { error: errorText(error) || t('cockpit.ownTexts.unknownReason') }));
    return false;
  }
  const sentBalance = numOrUndefined((answer as { balance?: unknown } | null)?.balance);
  if (sentBalance !== undefined) setBalance(api, sentBalance);
  // The reload brings the new plan and the cloud's balance.
  await api.getState().loadUserSubscriptions();
  startLedgerReload(api);
  return true;
}

export async function renewPlan(api: StoreApi, planId: string, code?: string): Promise<boolean> {
  if (!code || !code.trim()) {
    await api.getState().loadUserSubscriptions();
    return true;
  }
  try {
    const answer = await renewSubscription(planId, code.trim());
    await api.getState().loadUserSubscriptions();
    startLedgerReload(api);
    showAlert(answer?.message || t('cockpit.renewal.renewedAlert'));
    return true;
  } catch (error) {
    showAlert(errorText(error) || t('cockpit.renewal.codeInvalid'));
    return false;
  }
}

export async function resetPlanQuota(api: StoreApi, planId: string, quotaType: QuotaType, cost: number): Promise<QuotaResetOutcome> {
  try {
    const answer = await resetSubscriptionQuota(planId, quotaType, cost);
    const balance = numOrUndefined(answer?.balance) ?? numOrUndefined(answer?.new_balance);
    if (balance !== undefined) setBalance(api, balance);
    await api.getState().loadUserSubscriptions();
    startLedgerReload(api);
    return { success: true, message: answer?.message || t('cockpit.resetQuota.defaultSuccess') };
  } catch (error) {
    console.warn('重置配额失败:', error);
    return { success: false, message: errorText(error) || t('cockpit.resetQuota.defaultFailure') };
  }
}
