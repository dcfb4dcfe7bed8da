// The notifications view (tab "notifications"): filters, the list, read marks; a notice opens as a pop-up.
import { useState } from 'react';
import { AlertTriangle, ArrowLeft, Bell, Check, CheckCheck, Megaphone, RefreshCw } from 'lucide-react';
import { NoticeActions } from '../../services/notices';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import { TYPE_BADGE, localDateTime } from './noticeText';
import { useNotices } from './useNotices';

type Filter = 'all' | 'unread' | 'read';

export default function NoticesView() {
  const store = useAppStore();
  const { t } = useI18n();
  const tr = (k: string, p?: Record<string, string | number>) => t(`cockpit.notifications.${k}`, p);
  const { notifications, unreadCount, loadError, isLoading } = useNotices();
  const [filter, setFilter] = useState<Filter>('all');
  const total = notifications.length;
  const shown = notifications.filter((n) => (filter === 'all' ? true : filter === 'unread' ? !n.is_read : n.is_read));
  const filters: Array<{ id: Filter; label: string }> = [
    { id: 'all', label: tr('filterAll', { count: total }) },
    { id: 'unread', label: tr('filterUnread', { count: unreadCount }) },
    { id: 'read', label: tr('filterRead', { count: total - unreadCount }) },
  ];

  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-4" data-testid="notices-view">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div className="flex min-w-0 items-start gap-3">
          <button
            type="button"
            title={tr('backTooltip')}
            aria-label={tr('backTooltip')}
            onClick={() => store.setActiveTab('plans')}
            className="mt-0.5 flex h-9 w-9 shrink-0 items-center justify-center rounded-xl border border-border bg-card text-slate-500 hover:text-violet-600"
          >
            <ArrowLeft className="h-4 w-4" />
          </button>
          <div className="min-w-0">
            <div className="flex items-center gap-2">
              <h1 className="text-xl font-bold tracking-tight text-slate-900 dark:text-white">{tr('title')}</h1>
              {unreadCount > 0 && (
                <span className="rounded-full bg-rose-500 px-2 py-0.5 text-[11px] font-semibold text-white" data-testid="notices-unread">
                  {tr('unreadCount', { count: unreadCount })}
                </span>
              )}
            </div>
            <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{tr('subtitle')}</p>
          </div>
        </div>
        {unreadCount > 0 && (
          <button
            type="button"
            onClick={() => void NoticeActions.markAllAsRead()}
            className="inline-flex items-center gap-1.5 rounded-xl border border-border bg-card px-3 py-2 text-xs font-medium text-slate-600 hover:text-violet-600 dark:text-slate-300"
          >
            <CheckCheck className="h-4 w-4" />
            {tr('markAll')}
          </button>
        )}
      </div>

      {loadError !== null && (
        // the service's list could not be loaded: say so above the built-in notice, with a retry
        <div role="alert" data-testid="notices-load-error" className="flex flex-wrap items-center gap-3 rounded-xl border border-rose-200 bg-rose-50/60 px-4 py-3 dark:border-rose-500/30 dark:bg-rose-500/10">
          <AlertTriangle className="h-5 w-5 shrink-0 text-rose-500" />
          <div className="min-w-0 flex-1">
            <div className="text-sm font-semibold text-slate-900 dark:text-white">{tr('loadErrorTitle')}</div>
            <p className="mt-0.5 break-words text-xs text-slate-600 dark:text-slate-300">{tr('loadErrorDesc', { reason: loadError })}</p>
          </div>
          <button
            type="button"
            data-testid="notices-retry"
            disabled={isLoading}
            onClick={() => void NoticeActions.fetchNotifications(false)}
            className="inline-flex shrink-0 items-center gap-1.5 rounded-xl border border-border bg-card px-3 py-2 text-xs font-medium text-slate-600 hover:text-violet-600 disabled:opacity-50 dark:text-slate-300"
          >
            <RefreshCw className={`h-4 w-4 ${isLoading ? 'animate-spin' : ''}`} />
            {tr('retry')}
          </button>
        </div>
      )}

      <div className="flex gap-1" role="tablist">
        {filters.map((f) => (
          <button
            key={f.id}
            type="button"
            role="tab"
            aria-selected={filter === f.id}
            onClick={() => setFilter(f.id)}
            className={`relative rounded-lg px-3 py-1.5 text-xs font-medium transition ${
              filter === f.id ? 'bg-violet-600 text-white' : 'text-slate-500 hover:bg-slate-100 dark:text-slate-400 dark:hover:bg-slate-800'
            }`}
          >
            {f.label}
            {f.id === 'unread' && unreadCount > 0 && <span className="absolute -right-0.5 -top-0.5 h-2 w-2 rounded-full bg-rose-500" />}
          </button>
        ))}
      </div>

      {shown.length === 0 ? (
        <div className="rounded-2xl border border-dashed border-border bg-card/60 px-6 py-14 text-center">
          <Bell className="mx-auto h-8 w-8 text-slate-300 dark:text-slate-600" />
          <div className="mt-3 text-sm text-slate-500 dark:text-slate-400">{filter === 'unread' ? tr('emptyUnread') : tr('empty')}</div>
        </div>
      ) : (
        <ul className="flex flex-col gap-2.5">
          {shown.map((n) => {
            const badge = TYPE_BADGE[n.type];
            return (
              <li key={n.id}>
                <div
                  role="button"
                  tabIndex={0}
                  data-testid="notice-item"
                  data-read={n.is_read ? 'true' : 'false'}
                  onClick={() => NoticeActions.openPopup(n)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') NoticeActions.openPopup(n);
                  }}
                  className={`group relative flex cursor-pointer gap-3 rounded-2xl border bg-card p-4 shadow-sm transition hover:border-violet-300 hover:shadow-md dark:hover:border-violet-500/50 ${
                    n.is_read ? 'border-border opacity-80' : 'border-violet-200 dark:border-violet-500/30'
                  }`}
                >
                  <div className="pt-1">
                    <span className={`block h-2.5 w-2.5 rounded-full ${n.is_read ? 'bg-slate-200 dark:bg-slate-700' : 'bg-rose-500 ring-4 ring-rose-500/15'}`} />
                  </div>
                  <div className="min-w-0 flex-1">
                    <div className="flex flex-wrap items-center gap-1.5">
                      {badge && <span className={`rounded-md px-1.5 py-0.5 text-[10px] font-semibold ring-1 ${badge.cls}`}>{tr(badge.key)}</span>}
                      {n.popup && (
                        <span className="inline-flex items-center gap-0.5 rounded-md bg-slate-100 px-1.5 py-0.5 text-[10px] font-medium text-slate-500 dark:bg-slate-800 dark:text-slate-400">
                          <Megaphone className="h-3 w-3" />
                          {tr('popupTag')}
                        </span>
                      )}
                      <span className="text-[11px] text-slate-400">{localDateTime(n.created_at)}</span>
                    </div>
                    <div className={`mt-1.5 text-sm ${n.is_read ? 'font-medium text-slate-600 dark:text-slate-300' : 'font-semibold text-slate-900 dark:text-white'}`}>{n.title}</div>
                    <p className="mt-1 line-clamp-2 text-xs leading-relaxed text-slate-500 dark:text-slate-400">{n.content}</p>
                  </div>
                  {!n.is_read && (
                    <button
                      type="button"
                      title={tr('markRead')}
                      aria-label={tr('markRead')}
                      data-testid="notice-mark-read"
                      onClick={(e) => {
                        e.stopPropagation();
                        void NoticeActions.markAsRead(n.id);
                      }}
                      className="flex h-8 w-8 shrink-0 items-center justify-center self-center rounded-lg border border-border text-slate-400 transition hover:border-emerald-300 hover:text-emerald-600"
                    >
                      <Check className="h-4 w-4" />
                    </button>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
