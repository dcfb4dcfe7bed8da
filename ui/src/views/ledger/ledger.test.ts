import { describe, expect, it } from 'vitest';
import type { Transaction, TransactionType } from '../../api/records';
import { amountText, filterLedger, ledgerPageCount, ledgerPageRows, ledgerTotals } from './ledger';

const row = (id: string, type: TransactionType, amount: number, title = 'row', details = ''): Transaction => ({
  id, timestamp: '', timeFormatted: '', type, title, amount, balanceAfter: 10, status: 'SUCCESS', details,
});

describe('ledger', () => {
  const rows = [
    row('ORD-1', 'PLAN_PURCHASE', -20, '购买月卡', '[钱包余额]'),
    row('ORD-2', 'WALLET_RECHARGE', 50, '钱包充值'),
    row('ABC-1', 'REDEEM_CODE', 0, '兑换', 'Code: VN-XYZ'),
    row('ORD-4', 'QUOTA_RESET', -3.5, '重置'),
    row('ORD-5', 'PLAN_RENEW', -7),
    row('ORD-6', 'REDEEM_CODE', 10, '余额卡'),
  ];

  it('totals spending, refills and redeems', () => {
    expect(ledgerTotals(rows)).toEqual({ totalSpending: 30.5, refillSpending: 3.5, refillCount: 1, redeemCount: 2 });
    expect(ledgerTotals([])).toEqual({ totalSpending: 0, refillSpending: 0, refillCount: 0, redeemCount: 0 });
  });

  it.each([
    ['ALL', '', ['ORD-1', 'ORD-2', 'ABC-1', 'ORD-4', 'ORD-5', 'ORD-6']],
    ['PURCHASE_ALL', '', ['ORD-1', 'ORD-5']],
    ['REDEEM_CODE', '', ['ABC-1', 'ORD-6']],
    ['API_CONSUMPTION', '', []],
    ['ALL', 'abc', ['ABC-1']],
    ['ALL', 'vn-xyz', ['ABC-1']],
    ['ALL', '钱包', ['ORD-1', 'ORD-2']],
    ['ALL', '   ', ['ORD-1', 'ORD-2', 'ABC-1', 'ORD-4', 'ORD-5', 'ORD-6']],
    ['WALLET_RECHARGE', 'ord-1', []],
  ] as const)('tab %s, search "%s"', (tab, search, ids) => {
    expect(filterLedger(rows, tab, search).map((r) => r.id)).toEqual(ids);
  });

  it('pages by 7: 15 rows give 3 pages, 2 rows 1 page', () => {
    const many = Array.from({ length: 15 }, (_, i) => row(`R${i}`, 'PLAN_PURCHASE', -1));
    expect(ledgerPageCount(15)).toBe(3);
    expect(ledgerPageRows(many, 3).map((r) => r.id)).toEqual(['R14']);
    expect(ledgerPageCount(2)).toBe(1);
    expect(ledgerPageCount(0)).toBe(1);
  });

  it.each([
    [-12, '-$12.00'],
    [5.5, '+$5.50'],
    [0, '$0.00'],
  ])('amount %d is %s', (amount, text) => {
    expect(amountText(amount)).toBe(text);
  });
});
