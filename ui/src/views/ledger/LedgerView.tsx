// The ledger (tab "transactions"): totals, filter tabs, search and paging over the store's ledger.
import { useMemo, useState } from 'react';
import { ChevronLeft, ChevronRight, LogIn, ReceiptText, RefreshCw, Search, Wallet } from 'lucide-react';
import type { Transaction, TransactionType } from '../../api/records';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import { LEDGER_TABS, amountText, filterLedger, ledgerPageCount, ledgerPageRows, ledgerTotals, type LedgerTab } from './ledger';

const TAB_KEYS: Record<LedgerTab, string> = {
  ALL: 'tabAll',
  QUOTA_RESET: 'tabQuotaReset',
  PURCHASE_ALL: 'tabPurchase',
  REDEEM_CODE: 'tabRedeem',
  API_CONSUMPTION: 'tabApi',
  WALLET_RECHARGE: 'tabRecharge',
};

const TYPE_BADGES: Partial<Record<TransactionType, { key: string; cls: string }>> = {
  QUOTA_RESET: { key: 'typeQuotaReset', cls: 'bg-amber-50 text-amber-700 ring-amber-200 dark:bg-amber-500/10 dark:text-amber-300 dark:ring-amber-500/30' },
  PLAN_PURCHASE: { key: 'typePurchase', cls: 'bg-violet-50 text-violet-700 ring-violet-200 dark:bg-violet-500/10 dark:text-violet-300 dark:ring-violet-500/30' },
  PLAN_RENEW: { key: 'typeRenew', cls: 'bg-indigo-50 text-indigo-700 ring-indigo-200 dark:bg-indigo-500/10 dark:text-indigo-300 dark:ring-indigo-500/30' },
  REDEEM_CODE: { key: 'typeRedeem', cls: 'bg-sky-50 text-sky-700 ring-sky-200 dark:bg-sky-500/10 dark:text-sky-300 dark:ring-sky-500/30' },
  API_CONSUMPTION: { key: 'typeApi', cls: 'bg-slate-100 text-slate-700 ring-slate-200 dark:bg-slate-500/10 dark:text-slate-300 dark:ring-slate-500/30' },
  WALLET_RECHARGE: { key: 'typeRecharge', cls: 'bg-emerald-50 text-emerald-700 ring-emerald-200 dark:bg-emerald-500/10 dark:text-emerald-300 dark:ring-emerald-500/30' },
};

const card = 'rounded-2xl border border-border bg-card shadow-sm';

function Figure({ label, value, sub, accent }: { label: string; value: string; sub?: string; accent: string }) {
  return (
    <div className={`${card} relative overflow-hidden p-4`}>
      <div className={`absolute inset-x-0 top-0 h-1 ${accent}`} />
      <div className="text-xs font-medium text-slate-500 dark:text-slate-400">{label}</div>
      <div className="mt-1.5 text-2xl font-bold tabular-nums tracking-tight text-slate-900 dark:text-white">{value}</div>
      {sub && <div className="mt-1 text-[11px] text-slate-400 dark:text-slate-500">{sub}</div>}
    </div>
  );
}

function Row({ tx }: { tx: Transaction }) {
  const { t } = useI18n();
  const tr = (k: string) => t(`cockpit.transactions.${k}`);
  const badge = TYPE_BADGES[tx.type];
  const failed = tx.status === 'FAILED';
  return (
    <tr className="border-t border-border text-xs transition hover:bg-slate-50/70 dark:hover:bg-slate-800/40" data-testid="ledger-row">
      <td className="px-4 py-3 align-top">
        <div className="font-mono text-[11px] font-semibold text-slate-700 dark:text-slate-200">{tx.id}</div>
        <div className="mt-0.5 whitespace-nowrap text-[11px] text-slate-400">{tx.timeFormatted}</div>
      </td>
      <td className="px-3 py-3 align-top">
        {badge && <span className={`inline-block whitespace-nowrap rounded-md px-2 py-0.5 text-[11px] font-medium ring-1 ${badge.cls}`}>{tr(badge.key)}</span>}
      </td>
      <td className="max-w-[260px] px-3 py-3 align-top">
        <div className="truncate font-medium text-slate-800 dark:text-slate-100">{tx.title}</div>
        <div className="truncate text-[11px] text-slate-400" title={tx.details}>
          {tx.details}
        </div>
      </td>
      <td
        className={`whitespace-nowrap px-3 py-3 text-right align-top font-semibold tabular-nums ${
          tx.amount < 0 ? 'text-rose-600 dark:text-rose-400' : tx.amount > 0 ? 'text-emerald-600 dark:text-emerald-400' : 'text-slate-500'
        } ${failed ? 'line-through opacity-60' : ''}`}
      >
        {amountText(tx.amount)}
      </td>
      <td data-testid="ledger-balance-after" className="whitespace-nowrap px-3 py-3 text-right align-top tabular-nums text-slate-600 dark:text-slate-300">{tx.balanceAfter === null ? '—' : `$${tx.balanceAfter.toFixed(2)}`}</td>
      <td className="px-4 py-3 text-right align-top">
        <span
          data-testid="ledger-status"
          className={`inline-flex items-center gap-1 whitespace-nowrap rounded-full px-2 py-0.5 text-[11px] font-medium ${
            failed ? 'bg-rose-50 text-rose-600 dark:bg-rose-500/10 dark:text-rose-300' : 'bg-emerald-50 text-emerald-600 dark:bg-emerald-500/10 dark:text-emerald-300'
          }`}
        >
          <span className={`h-1.5 w-1.5 rounded-full ${failed ? 'bg-rose-500' : 'bg-emerald-500'}`} />
          {tr(failed ? 'statusFailed' : 'statusSuccess')}
        </span>
      </td>
    </tr>
  );
}

export default function LedgerView() {
  const store = useAppStore();
  const { t } = useI18n();
  const tr = (k: string, p?: Record<string, string | number>) => t(`cockpit.transactions.${k}`, p);
  const [tab, setTab] = useState<LedgerTab>('ALL');
  const [search, setSearch] = useState('');
  const [page, setPage] = useState(1);
  const rows = store.transactions;
  const totals = useMemo(() => ledgerTotals(rows), [rows]);
  const filtered = useMemo(() => filterLedger(rows, tab, search), [rows, tab, search]);
  const pages = ledgerPageCount(filtered.length);
  const current = Math.min(page, pages);
  const visible = ledgerPageRows(filtered, current);

  if (!store.user.isLoggedIn) {
    return (
      <div className={`${card} mx-auto mt-10 max-w-md p-8 text-center`}>
        <ReceiptText className="mx-auto h-10 w-10 text-violet-500" />
        <h2 className="mt-3 text-lg font-bold text-slate-900 dark:text-white">{tr('loginPromptTitle')}</h2>
        <p className="mt-2 text-sm text-slate-500 dark:text-slate-400">{tr('loginPromptDesc')}</p>
        <button
          type="button"
          onClick={() => store.setActiveModal('auth')}
          className="mt-5 inline-flex items-center gap-2 rounded-xl bg-gradient-to-r from-violet-600 to-purple-600 px-5 py-2.5 text-sm font-semibold text-white shadow-lg shadow-violet-500/30 hover:brightness-110"
        >
          <LogIn className="h-4 w-4" />
          {tr('loginBtn')}
        </button>
      </div>
    );
  }

  return (
    <div className="mx-auto flex w-full max-w-6xl flex-col gap-4" data-testid="ledger-view">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="min-w-0">
          <h1 className="text-xl font-bold tracking-tight text-slate-900 dark:text-white">{tr('title')}</h1>
          <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{tr('subtitle')}</p>
        </div>
        <div className="flex items-center gap-2">
          <button
            type="button"
            title={tr('refreshTooltip')}
            aria-label={tr('refreshTooltip')}
            disabled={store.isLoadingTransactions}
            onClick={() => void store.fetchTransactions()}
            className="flex h-9 w-9 items-center justify-center rounded-xl border border-border bg-card text-slate-500 transition hover:text-violet-600 disabled:opacity-50"
          >
            <RefreshCw className={`h-4 w-4 ${store.isLoadingTransactions ? 'animate-spin' : ''}`} />
          </button>
          <button
            type="button"
            onClick={() => store.setActiveTab('wallet-recharge')}
            className="inline-flex h-9 items-center gap-1.5 rounded-xl bg-gradient-to-r from-violet-600 to-purple-600 px-4 text-xs font-semibold text-white shadow-md shadow-violet-500/25 hover:brightness-110"
          >
            <Wallet className="h-4 w-4" />
            {tr('recharge')}
          </button>
        </div>
      </div>

      <div className="grid grid-cols-3 gap-3">
        <Figure label={tr('balance')} value={`$${store.user.balance.toFixed(2)}`} accent="bg-gradient-to-r from-violet-500 to-purple-500" />
        <Figure label={tr('totalSpending')} value={`$${totals.totalSpending.toFixed(2)}`} accent="bg-gradient-to-r from-rose-400 to-pink-500" />
        <Figure
          label={tr('refillSpending') + tr('redeemSuffix')}
          value={`$${totals.refillSpending.toFixed(2)}`}
          sub={tr('refillSummary', { reset: totals.refillCount, redeem: totals.redeemCount })}
          accent="bg-gradient-to-r from-amber-400 to-orange-500"
        />
      </div>

      <div className={card}>
        <div className="flex flex-wrap items-center justify-between gap-3 border-b border-border px-4 py-3">
          <div className="flex flex-wrap gap-1" role="tablist">
            {LEDGER_TABS.map((id) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                onClick={() => {
                  setTab(id);
                  setPage(1);
                }}
                className={`rounded-lg px-3 py-1.5 text-xs font-medium transition ${
                  tab === id
                    ? 'bg-violet-600 text-white shadow-sm shadow-violet-500/30'
                    : 'text-slate-500 hover:bg-slate-100 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-slate-800 dark:hover:text-slate-100'
                }`}
              >
                {tr(TAB_KEYS[id])}
              </button>
            ))}
          </div>
          <label className="relative block w-56">
            <Search className="pointer-events-none absolute left-2.5 top-1/2 h-3.5 w-3.5 -translate-y-1/2 text-slate-400" />
            <input
              value={search}
              onChange={(e) => {
                setSearch(e.target.value);
                setPage(1);
              }}
              placeholder={tr('searchPlaceholder')}
              className="h-8 w-full rounded-lg border border-border bg-slate-50 pl-8 pr-3 text-xs text-slate-800 outline-none focus:border-violet-400 focus:ring-2 focus:ring-violet-500/20 dark:bg-slate-900 dark:text-slate-100"
            />
          </label>
        </div>
        <div className="overflow-x-auto">
          <table className="w-full min-w-[720px] text-left">
            <thead>
              <tr className="whitespace-nowrap text-[11px] font-semibold uppercase tracking-wide text-slate-400">
                <th className="px-4 py-2.5">{tr('colIdTime')}</th>
                <th className="px-3 py-2.5">{tr('colType')}</th>
                <th className="px-3 py-2.5">{tr('colSummary')}</th>
                <th className="px-3 py-2.5 text-right">{tr('colAmount')}</th>
                <th className="px-3 py-2.5 text-right">{tr('colBalance')}</th>
                <th className="px-4 py-2.5 text-right">{tr('colStatus')}</th>
              </tr>
            </thead>
            <tbody>
              {visible.map((tx) => (
                <Row key={`${tx.id}-${tx.timestamp}`} tx={tx} />
              ))}
            </tbody>
          </table>
          {visible.length === 0 && (
            <div className="px-4 py-12 text-center text-sm text-slate-400" data-testid="ledger-empty">
              {store.isLoadingTransactions && rows.length === 0 ? tr('loading') : tr('empty')}
            </div>
          )}
        </div>
        <div className="flex items-center justify-between border-t border-border px-4 py-2.5 text-xs text-slate-500 dark:text-slate-400">
          <span data-testid="ledger-count">{tr('footerCount', { count: filtered.length })}</span>
          <div className="flex items-center gap-2">
            <button
              type="button"
              aria-label={tr('prev')}
              disabled={current <= 1}
              onClick={() => setPage(current - 1)}
              className="flex h-7 w-7 items-center justify-center rounded-lg border border-border disabled:opacity-40"
            >
              <ChevronLeft className="h-4 w-4" />
            </button>
            <span className="tabular-nums" data-testid="ledger-page">
              {current} / {pages}
            </span>
            <button
              type="button"
              aria-label={tr('next')}
              disabled={current >= pages}
              onClick={() => setPage(current + 1)}
              className="flex h-7 w-7 items-center justify-center rounded-lg border border-border disabled:opacity-40"
            >
              <ChevronRight className="h-4 w-4" />
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
