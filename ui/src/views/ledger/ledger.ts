// The ledger view's totals, filter tabs, search and paging (all on the page).
import type { Transaction, TransactionType } from '../../api/records';

export type LedgerTab = 'ALL' | 'QUOTA_RESET' | 'PURCHASE_ALL' | 'REDEEM_CODE' | 'API_CONSUMPTION' | 'WALLET_RECHARGE';
export const LEDGER_TABS: readonly LedgerTab[] = ['ALL', 'QUOTA_RESET', 'PURCHASE_ALL', 'REDEEM_CODE', 'API_CONSUMPTION', 'WALLET_RECHARGE'];
export const LEDGER_PAGE_SIZE = 7;

export interface LedgerTotals {
  totalSpending: number;
  refillSpending: number;
  refillCount: number;
  redeemCount: number;
}

const round2 = (v: number) => Math.round(v * 100) / 100;

export function ledgerTotals(rows: readonly Transaction[]): LedgerTotals {
  let totalSpending = 0;
  let refillSpending = 0;
  let refillCount = 0;
  let redeemCount = 0;
  for (const r of rows) {
    if (r.amount < 0) totalSpending += Math.abs(r.amount);
    if (r.type === 'QUOTA_RESET') {
      refillSpending += Math.abs(r.amount);
      refillCount++;
    }
    if (r.type === 'REDEEM_CODE') redeemCount++;
  }
  return { totalSpending: round2(totalSpending), refillSpending: round2(refillSpending), refillCount, redeemCount };
}

function inTab(type: TransactionType, tab: LedgerTab): boolean {
  if (tab === 'ALL') return true;
  if (tab === 'PURCHASE_ALL') return type === 'PLAN_PURCHASE' || type === 'PLAN_RENEW';
  return type === tab;
}

/** Rows of a tab whose title, id or details contain the search text, ignoring case. */
export function filterLedger(rows: readonly Transaction[], tab: LedgerTab, search: string): Transaction[] {
  const needle = search.trim().toLowerCase();
  return rows.filter(
    (r) =>
      inTab(r.type, tab) &&
      (needle === '' || [r.title, r.id, r.details].some((field) => (field ?? '').toLowerCase().includes(needle))),
  );
}

export function ledgerPageCount(count: number): number {
  return Math.max(1, Math.ceil(count / LEDGER_PAGE_SIZE));
}

export function ledgerPageRows(rows: readonly Transaction[], page: number): Transaction[] {
  return rows.slice((page - 1) * LEDGER_PAGE_SIZE, page * LEDGER_PAGE_SIZE);
}

/** "-$12.00" for spending, "+$5.00" for income, "$0.00" for neither. */
export function amountText(amount: number): string {
  if (amount < 0) return `-$${Math.abs(amount).toFixed(2)}`;
  if (amount > 0) return `+$${amount.toFixed(2)}`;
  return '$0.00';
}
