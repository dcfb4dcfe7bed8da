import { CircleAlert, CircleCheck, Info, X } from 'lucide-react';
import { useAppStore } from '../../store/context';
import { ClientIcon } from '../launch/ClientIcon';
import { useI18n } from '../useI18n';

const MARKS = {
  success: { Icon: CircleCheck, tone: 'text-emerald-500 bg-emerald-50 dark:bg-emerald-500/10' },
  error: { Icon: CircleAlert, tone: 'text-rose-500 bg-rose-50 dark:bg-rose-500/10' },
  info: { Icon: Info, tone: 'text-violet-500 bg-violet-50 dark:bg-violet-500/10' },
} as const;

/** The store's toast as a card in the lower right corner. */
export function ToastCard() {
  const { toast, hideToast } = useAppStore();
  const { t } = useI18n();
  if (!toast) return null;
  const { Icon, tone } = MARKS[toast.type] ?? MARKS.info;
  return (
    <div
      role="status"
      aria-live="polite"
      data-testid="toast"
      data-client={toast.clientId ?? undefined}
      className="toast-enter fixed bottom-24 right-5 z-[70] flex w-80 max-w-[calc(100vw-2.5rem)] items-start gap-3 rounded-2xl border border-border bg-card p-3.5 shadow-2xl shadow-slate-900/15 dark:shadow-black/40"
    >
      {toast.clientId ? (
        <ClientIcon id={toast.clientId} size={36} />
      ) : (
        <span className={`flex h-9 w-9 shrink-0 items-center justify-center rounded-xl ${tone}`}>
          <Icon className="h-5 w-5" />
        </span>
      )}
      <div className="min-w-0 flex-1">
        <div className="text-sm font-semibold text-slate-900 dark:text-white">{toast.title}</div>
        <div className="mt-0.5 break-words text-xs leading-relaxed text-slate-500 dark:text-slate-400">{toast.message}</div>
      </div>
      <button
        type="button"
        onClick={hideToast}
        title={t('common.close')}
        aria-label={t('common.close')}
        className="rounded-md p-1 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-800 dark:hover:text-slate-200"
      >
        <X className="h-4 w-4" />
      </button>
    </div>
  );
}
