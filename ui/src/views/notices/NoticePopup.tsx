// The notice pop-up: the active item of the queue, its position, and the confirm button.
import { ShieldCheck, X } from 'lucide-react';
import { NoticeActions, activePopup } from '../../services/notices';
import { useI18n } from '../useI18n';
import { TYPE_BADGE, localDate } from './noticeText';
import { useNotices } from './useNotices';

export function NoticePopup() {
  const { t } = useI18n();
  const tr = (k: string) => t(`cockpit.notifications.${k}`);
  const state = useNotices();
  const item = activePopup(state);
  if (!item) return null;
  const badge = TYPE_BADGE[item.type];
  const count = state.popupQueue.length;
  const more = state.currentPopupIndex < count - 1;
  const emergency = item.type === 'emergency';
  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-slate-900/50 p-6 backdrop-blur-sm" data-testid="notice-popup">
      <div className="w-full max-w-lg overflow-hidden rounded-2xl border border-border bg-card shadow-2xl">
        <div className={`h-1.5 ${emergency ? 'bg-gradient-to-r from-rose-500 to-orange-500' : 'bg-gradient-to-r from-violet-500 to-purple-500'}`} />
        <div className="p-6">
          <div className="flex items-start justify-between gap-3">
            <div className="flex flex-wrap items-center gap-2 text-[11px] text-slate-400">
              {badge && <span className={`rounded-md px-1.5 py-0.5 text-[10px] font-semibold ring-1 ${badge.cls}`}>{tr(badge.key)}</span>}
              {count > 1 && (
                <span className="rounded-md bg-slate-100 px-1.5 py-0.5 font-mono font-semibold text-slate-600 dark:bg-slate-800 dark:text-slate-300" data-testid="popup-position">
                  {state.currentPopupIndex + 1} / {count}
                </span>
              )}
              <span>
                {(item.publisher_name || tr('publisherDefault')) + ' · ' + localDate(item.created_at)}
              </span>
            </div>
            <button
              type="button"
              title={tr('closeTooltip')}
              aria-label={tr('closeTooltip')}
              data-testid="popup-close"
              onClick={() => NoticeActions.closePopup()}
              className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg text-slate-400 hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-800"
            >
              <X className="h-4 w-4" />
            </button>
          </div>
          <h2 className="mt-3 text-lg font-bold leading-snug text-slate-900 dark:text-white" data-testid="popup-title">
            {item.title}
          </h2>
          <p className="mt-2 max-h-64 overflow-y-auto whitespace-pre-wrap text-sm leading-relaxed text-slate-600 dark:text-slate-300">{item.content}</p>
          <div className="mt-5 flex items-center justify-between gap-3">
            <span className="inline-flex items-center gap-1 text-[11px] text-slate-400">
              <ShieldCheck className="h-3.5 w-3.5 text-emerald-500" />
              {tr('official')}
            </span>
            <button
              type="button"
              data-testid="popup-confirm"
              onClick={() => NoticeActions.confirmCurrentPopup()}
              className="rounded-xl bg-gradient-to-r from-violet-600 to-purple-600 px-5 py-2 text-sm font-semibold text-white shadow-lg shadow-violet-500/30 hover:brightness-110"
            >
              {more ? tr('confirmNext') : tr('confirm')}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
