// The account's money actions: redeem codes, wallet credit, purchases, renewals and quota refills.
// The store's actions of the same names call these.
import type { QuotaType } from '../api/types';
import type { QuotaResetOutcome, StoreApi } from './types';

const notBuilt = (name: string) => new Error(`${name}: not built yet`);

export async function rechargeCode(api: StoreApi, code: string): Promise<boolean> {
  void api;
  void code;
  throw notBuilt('rechargeCode');
}

export async function rechargeBalance(api: StoreApi, amount: number, method = 'wechat'): Promise<boolean> {
  void api;
  void amount;
  void method;
  throw notBuilt('rechargeBalance');
}

export async function purchasePlan(api: StoreApi, offerId: string, method = 'balance', code?: string): Promise<boolean> {
  void api;
  void offerId;
  void method;
  void code;
  throw notBuilt('purchasePlan');
}

export async function renewPlan(api: StoreApi, planId: string, code?: string): Promise<boolean> {
  void api;
  void planId;
  void code;
  throw notBuilt('renewPlan');
}

export async function resetPlanQuota(api: StoreApi, planId: string, quotaType: QuotaType, cost: number): Promise<QuotaResetOutcome> {
  void api;
  void planId;
  void quotaType;
  void cost;
  throw notBuilt('resetPlanQuota');
}
