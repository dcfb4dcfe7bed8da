// The diagnostics modal: the four checks with their state and what they found.
import { useState } from 'react';
import { Activity, CheckCircle2, CircleDashed, Loader2, Wrench, XCircle } from 'lucide-react';
import { useAppStore } from '../../store/context';
import { itemKey } from '../../store/diagnostics';
import type { DiagnosticStatus } from '../../store/types';
import { useI18n } from '../useI18n';
import { CloseButton, ModalShell } from './LaunchModal';

const btn =
  'inline-flex items-center justify-center gap-1.5 rounded-lg px-3 py-2 text-xs font-semibold transition disabled:cursor-not-allowed disabled:opacity-50';

const CHIP: Record<DiagnosticStatus, { key: string; cls: string }> = {
  running: { key: 'statusRunning', cls: 'bg-sky-100 text-sky-700 dark:bg-sky-500/15 dark:text-sky-300' },
  success: { key: 'statusSuccess', cls: 'bg-emerald-100 text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-300' },
  failed: { key: 'statusFailed', cls: 'bg-rose-100 text-rose-700 dark:bg-rose-500/15 dark:text-rose-300' },
  idle: { key: 'statusIdle', cls: 'bg-slate-100 text-slate-500 dark:bg-slate-800 dark:text-slate-400' },
};

function StatusIcon({ status }: { status: DiagnosticStatus }) {
  if (status === 'running') return <Loader2 className="h-4 w-4 animate-spin text-sky-500" />;
  if (status === 'success') return <CheckCircle2 className="h-4 w-4 text-emerald-500" />;
  if (status === 'failed') return <XCircle className="h-4 w-4 text-rose-500" />;
  return <CircleDashed className="h-4 w-4 text-slate-400" />;
}

export default function DiagnosticsModal() {
  const store = useAppStore();
  const { t } = useI18n();
  const [running, setRunning] = useState(false);
  const busy = running || store.diagnostics.some((d) => d.status === 'running');
  const close = () => store.setActiveModal(null);
  const run = async (work: () => Promise<void>) => {
    setRunning(true);
    try {
      await work();
    } finally {
      setRunning(false);
    }
  };
  return (
    <ModalShell onClose={close} label={t('cockpit.diagnostics.title')} width="max-w-[600px]">
      <div className="flex items-start justify-between gap-3 border-b border-border px-5 pb-3 pt-4">
        <div className="flex min-w-0 gap-3">
          <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-xl bg-violet-100 text-violet-600 dark:bg-violet-500/15 dark:text-violet-300">
            <Activity className="h-5 w-5" />
          </div>
          <div className="min-w-0">
            <h2 className="text-base font-bold text-slate-900 dark:text-white">{t('cockpit.diagnostics.title')}</h2>
            <p className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">{t('cockpit.diagnostics.subtitle')}</p>
          </div>
        </div>
        <CloseButton onClick={close} label={t('cockpit.clientModal.close')} />
      </div>
      <ul className="min-h-0 flex-1 space-y-2 overflow-y-auto px-5 py-3">
        {store.diagnostics.map((item) => {
          const stem = `cockpit.diagnostics.${itemKey(item.id)}`;
          const chip = CHIP[item.status] ?? CHIP.idle;
          return (
            <li key={item.id} data-diag={item.id} data-status={item.status} className="flex items-start gap-3 rounded-xl border border-border bg-slate-50/60 p-3 dark:bg-slate-900/40">
              <div className="pt-0.5">
                <StatusIcon status={item.status} />
              </div>
              <div className="min-w-0 flex-1">
                <div className="text-sm font-semibold text-slate-900 dark:text-white">{t(`${stem}Title`)}</div>
                <div className="text-xs text-slate-500 dark:text-slate-400">{t(`${stem}Desc`)}</div>
                {item.detail && (
                  <div className={`mt-1 break-words text-xs ${item.status === 'failed' ? 'text-rose-600 dark:text-rose-300' : 'text-emerald-700 dark:text-emerald-300'}`} data-detail>
                    {item.detail}
                  </div>
                )}
              </div>
              <span className={`shrink-0 rounded-full px-2 py-0.5 text-[11px] font-semibold ${chip.cls}`}>{t(`cockpit.diagnostics.${chip.key}`)}</span>
            </li>
          );
        })}
      </ul>
      <div className="flex justify-end gap-2 border-t border-border px-5 py-3">
        <button
          type="button"
          className={`${btn} border border-border bg-white text-slate-700 hover:bg-slate-50 dark:bg-slate-900 dark:text-slate-200 dark:hover:bg-slate-800`}
          disabled={busy}
          onClick={() => void run(store.fixDiagnostics)}
        >
          <Wrench className="h-3.5 w-3.5" />
          {t('cockpit.diagnostics.fixBtn')}
        </button>
        <button
          type="button"
          className={`${btn} bg-gradient-to-r from-violet-600 to-purple-600 text-white shadow-sm shadow-violet-500/30 hover:brightness-110`}
          disabled={busy}
          onClick={() => void run(store.runDiagnostics)}
        >
          <Activity className="h-3.5 w-3.5" />
          {t('cockpit.diagnostics.startBtn')}
        </button>
      </div>
    </ModalShell>
  );
}
