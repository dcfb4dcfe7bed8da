import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { Transaction } from '../../api/records';
import { AppStoreContext } from '../../store/context';
import LedgerView from './LedgerView';
import { signedInUser, testStore } from './testStore';

afterEach(cleanup);

const tx = (i: number, over: Partial<Transaction> = {}): Transaction => ({
  id: `ORD-${i}`, timestamp: '', timeFormatted: '2026-12-15 10:00:00', type: 'PLAN_PURCHASE', title: `购买 ${i}`,
  amount: -2, balanceAfter: 40, status: 'SUCCESS', details: '[钱包余额]', ...over,
});

function show(rows: Transaction[]) {
  const store = testStore({ transactions: rows });
  render(
    <AppStoreContext.Provider value={store}>
      <LedgerView />
    </AppStoreContext.Provider>,
  );
  return store;
}

describe('ledger view', () => {
  it("shows each row's real state: a refunded order is not shown as completed", () => {
    show([tx(1), tx(2, { status: 'FAILED' })]);
    const states = screen.getAllByTestId('ledger-status').map((el) => el.textContent);
    expect(states).toEqual(['已完成', '已退款']);
  });

  it('shows a balance after a row only where the service gave one for it', () => {
    show([tx(1, { balanceAfter: 12.5 }), tx(2, { balanceAfter: null })]);
    const after = screen.getAllByTestId('ledger-balance-after').map((cell) => cell.textContent);
    expect(after).toEqual(['$12.50', '—']);
  });

  it('pages by 7, and a tab or search returns to page 1', () => {
    const rows = [...Array.from({ length: 13 }, (_, i) => tx(i)), tx(90, { type: 'WALLET_RECHARGE', amount: 5, title: '钱包充值' }), tx(91, { id: 'ABC-1', type: 'REDEEM_CODE', amount: 0 })];
    show(rows);
    expect(screen.getByTestId('ledger-page').textContent).toBe('1 / 3');
    fireEvent.click(screen.getByLabelText('下一页'));
    fireEvent.click(screen.getByLabelText('下一页'));
    expect(screen.getByTestId('ledger-page').textContent).toBe('3 / 3');
    expect(screen.getAllByTestId('ledger-row')).toHaveLength(1);
    fireEvent.click(screen.getByRole('tab', { name: '钱包充值' }));
    expect(screen.getByTestId('ledger-page').textContent).toBe('1 / 1');
    expect(screen.getByTestId('ledger-count').textContent).toBe('共 1 条明细');
    fireEvent.click(screen.getByRole('tab', { name: '全部明细' }));
    fireEvent.change(screen.getByPlaceholderText('搜索流水号/说明...'), { target: { value: 'abc' } });
    const only = screen.getAllByTestId('ledger-row');
    expect(only).toHaveLength(1);
    expect(within(only[0]!).getByText('ABC-1')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('搜索流水号/说明...'), { target: { value: 'nothing-like-this' } });
    expect(screen.getByTestId('ledger-empty').textContent).toBe('暂无符合条件的流水记录');
  });

  it('shows the totals and asks a signed-out visitor to sign in', () => {
    show([tx(1, { amount: -20 }), tx(2, { type: 'QUOTA_RESET', amount: -3 })]);
    expect(screen.getByText('$23.00')).toBeTruthy();
    expect(screen.getByText('重置 1 次 · 兑换 0 次')).toBeTruthy();
    cleanup();
    const store = testStore({ user: { ...signedInUser, isLoggedIn: false } });
    render(
      <AppStoreContext.Provider value={store}>
        <LedgerView />
      </AppStoreContext.Provider>,
    );
    fireEvent.click(screen.getByText('立即登录账户'));
    expect(store.setActiveModal).toHaveBeenCalledWith('auth');
  });
});
