// The update dialog: changelog, the in-page download with progress, and the installer hand-over.
import { useEffect, useSyncExternalStore } from 'react';
import { AlertTriangle, CheckCircle2, Download, ExternalLink, FolderOpen, Loader2, Rocket, ShieldCheck, X } from 'lucide-react';
import { installerFileName, installerSize } from '../../services/downloadMath';
import {
  cancelDownload,
  closeUpdateDialog,
  currentPlatform,
  downloadAndInstall,
  getUpdateDialog,
  installUpdate,
  openDownloads,
  openInBrowser,
  snoozeUpdate,
  subscribeUpdateDialog,
  type Msg,
} from '../../services/updateDialog';
import { useI18n } from '../useI18n';

export function UpdateDialog() {
  const { t } = useI18n();
  const tr = (k: string, p?: Record<string, string | number>) => t(`cockpit.update.${k}`, p);
  const msg = (m: Msg | null) => (m === null ? '' : 'raw' in m ? m.raw : t(m.key, m.params));
  const s = useSyncExternalStore(subscribeUpdateDialog, getUpdateDialog, getUpdateDialog);
  const record = s.record;
  const closable = Boolean(record && !record.forceUpdate);
  useEffect(() => {
    if (!closable) return undefined;
    // Escape closes the dialog (a running download is aborted); a forced update cannot be closed.
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeUpdateDialog();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [closable]);
  if (!record) return null;
  const platform = currentPlatform();
  const linux = platform === 'linux';
  const forced = record.forceUpdate;
  const fileName = installerFileName(record, platform);
  const size = installerSize(record.fileSizeBytes, platform);
  const sizeText = size.estimated ? tr('approxSize', { size: size.text }) : size.text;
  const downloading = s.phase === 'downloading';
  const changelogText = typeof record.changelog === 'string' ? record.changelog : '';
  const changelog = changelogText.trim()
    ? changelogText.split('\n').filter((l) => l.trim())
    : [tr('defaultChangelog1'), tr('defaultChangelog2'), tr('defaultChangelog3')];

  return (
    <div className="fixed inset-0 z-[70] flex items-center justify-center bg-slate-900/55 p-6 backdrop-blur-sm" data-testid="update-dialog">
      <div className="w-full max-w-lg overflow-hidden rounded-2xl border border-border bg-card shadow-2xl">
        <div className="relative bg-gradient-to-br from-violet-600 via-purple-600 to-indigo-600 px-6 py-5 text-white">
          <div className="flex items-start justify-between gap-3">
            <div className="flex items-center gap-3">
              <div className="flex h-11 w-11 items-center justify-center rounded-xl bg-white/15 ring-1 ring-white/25">
                <Rocket className="h-6 w-6" />
              </div>
              <div>
                <div className="flex items-center gap-2 text-base font-bold">
                  {tr('header')}
                  <span className="rounded-md bg-white/20 px-1.5 py-0.5 font-mono text-xs" data-testid="update-version">
                    {record.latestVersion}
                  </span>
                </div>
                <div className="mt-0.5 text-[11px] text-white/75">{tr('currentRunning', { current: record.currentVersion, size: sizeText })}</div>
              </div>
            </div>
            {!forced && !downloading && (
              <button type="button" aria-label={tr('later')} title={tr('later')} data-testid="update-close" onClick={() => snoozeUpdate()} className="flex h-8 w-8 items-center justify-center rounded-lg text-white/80 hover:bg-white/15 hover:text-white">
                <X className="h-4 w-4" />
              </button>
            )}
          </div>
        </div>

        <div className="p-6">
          {forced && (
            <div className="mb-4 flex items-start gap-2 rounded-xl border border-amber-200 bg-amber-50 px-3 py-2.5 text-xs text-amber-700 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-300" data-testid="update-forced">
              <AlertTriangle className="mt-0.5 h-4 w-4 shrink-0" />
              {tr('forced')}
            </div>
          )}

          {s.phase === 'idle' && (
            <>
              <div className="flex items-center justify-between text-xs">
                <span className="font-semibold text-slate-700 dark:text-slate-200">{tr('changelogTitle')}</span>
                <span className="inline-flex items-center gap-0.5 text-emerald-600 dark:text-emerald-400">
                  <ShieldCheck className="h-3.5 w-3.5" />
                  {tr('certified')}
                </span>
              </div>
              <ul className="mt-2 max-h-40 space-y-1 overflow-y-auto rounded-xl bg-slate-50 p-3 text-xs leading-relaxed text-slate-600 dark:bg-slate-900/60 dark:text-slate-300">
                {changelog.map((line, i) => (
                  <li key={i}>{line}</li>
                ))}
              </ul>
              {linux && <p className="mt-3 text-[11px] text-slate-500 dark:text-slate-400">{tr('linuxHint')}</p>}
              {s.status && <p className="mt-3 text-xs text-slate-500">{msg(s.status)}</p>}
              <div className="mt-5 flex justify-end gap-2">
                {!forced && (
                  <button type="button" data-testid="update-later" onClick={() => snoozeUpdate()} className="rounded-xl border border-border px-4 py-2 text-sm font-medium text-slate-600 hover:bg-slate-50 dark:text-slate-300 dark:hover:bg-slate-800">
                    {tr('later')}
                  </button>
                )}
                <button type="button" data-testid="update-start" onClick={() => void downloadAndInstall()} className="inline-flex items-center gap-1.5 rounded-xl bg-gradient-to-r from-violet-600 to-purple-600 px-5 py-2 text-sm font-semibold text-white shadow-lg shadow-violet-500/30 hover:brightness-110">
                  <Download className="h-4 w-4" />
                  {tr('upgradeNow')}
                </button>
              </div>
            </>
          )}

          {downloading && (
            <div data-testid="update-progress">
              <div className="flex items-center justify-between text-sm">
                <span className="inline-flex items-center gap-1.5 font-semibold text-slate-800 dark:text-slate-100">
                  <Loader2 className="h-4 w-4 animate-spin text-violet-500" />
                  {tr('downloading')}
                </span>
                <span className="font-mono font-bold text-violet-600 dark:text-violet-300" data-testid="update-percent">
                  {s.percent}%
                </span>
              </div>
              <div className="mt-3 h-2.5 overflow-hidden rounded-full bg-slate-100 dark:bg-slate-800">
                <div className="h-full rounded-full bg-gradient-to-r from-violet-500 to-purple-500 transition-[width] duration-150" style={{ width: `${s.percent}%` }} />
              </div>
              <div className="mt-2 flex items-center justify-between text-[11px] tabular-nums text-slate-500 dark:text-slate-400">
                <span data-testid="update-bytes">
                  {s.downloadedMb} MB / {s.totalMb} MB
                </span>
                <span data-testid="update-speed">
                  {msg(s.speed)} • {msg(s.timeLeft)}
                </span>
              </div>
              <div className="mt-5 flex items-center justify-between gap-2">
                <button type="button" onClick={openInBrowser} className="inline-flex items-center gap-1 text-[11px] text-violet-600 hover:underline dark:text-violet-300">
                  <ExternalLink className="h-3 w-3" />
                  {tr('browserHint')}
                </button>
                <button type="button" data-testid="update-cancel" onClick={cancelDownload} className="rounded-xl border border-border px-4 py-2 text-sm font-medium text-slate-600 hover:bg-slate-50 dark:text-slate-300 dark:hover:bg-slate-800">
                  {tr('cancel')}
                </button>
              </div>
            </div>
          )}

          {s.phase === 'completed' && (
            <div data-testid="update-completed">
              <div className="flex items-center gap-2 text-sm font-semibold text-emerald-600 dark:text-emerald-400">
                <CheckCircle2 className="h-5 w-5" />
                {tr('completedTitle')}
              </div>
              <div className="mt-2 flex items-center justify-between rounded-xl bg-slate-50 px-3 py-2 text-xs dark:bg-slate-900/60">
                <span className="truncate font-mono text-slate-600 dark:text-slate-300">{fileName}</span>
                <span className="shrink-0 font-semibold text-emerald-600">{tr('ready')}</span>
              </div>
              {s.status && <p className="mt-3 text-xs text-slate-600 dark:text-slate-300" data-testid="update-status">{msg(s.status)}</p>}
              {s.error && <p className="mt-2 text-xs text-rose-600 dark:text-rose-400">{msg(s.error)}</p>}
              <p className="mt-3 text-[11px] text-slate-400">{linux ? tr('linuxHint') : tr('openFolderHint')}</p>
              <div className="mt-5 flex flex-wrap justify-end gap-2">
                <button type="button" onClick={openDownloads} className="inline-flex items-center gap-1.5 rounded-xl border border-border px-4 py-2 text-sm font-medium text-slate-600 hover:bg-slate-50 dark:text-slate-300 dark:hover:bg-slate-800">
                  <FolderOpen className="h-4 w-4" />
                  {tr('openFolder')}
                </button>
                {!linux && (
                  <button type="button" disabled={s.installing} onClick={() => void installUpdate()} className="rounded-xl bg-violet-600 px-4 py-2 text-sm font-semibold text-white hover:bg-violet-500 disabled:opacity-60">
                    {s.installing ? tr('installing') : tr('runInstaller')}
                  </button>
                )}
                {!forced && (
                  <button type="button" onClick={closeUpdateDialog} className="rounded-xl border border-border px-4 py-2 text-sm font-medium text-slate-600 hover:bg-slate-50 dark:text-slate-300 dark:hover:bg-slate-800">
                    {tr('close')}
                  </button>
                )}
              </div>
            </div>
          )}

          {s.phase === 'error' && (
            <div data-testid="update-error">
              <div className="flex items-center gap-2 text-sm font-semibold text-rose-600 dark:text-rose-400">
                <AlertTriangle className="h-5 w-5" />
                {tr('errorTitle')}
              </div>
              <p className="mt-2 rounded-xl bg-rose-50 px-3 py-2 text-xs text-rose-700 dark:bg-rose-500/10 dark:text-rose-300" data-testid="update-error-text">
                {s.error ? msg(s.error) : tr('errorDefault')}
              </p>
              <div className="mt-5 flex justify-end gap-2">
                <button type="button" onClick={openInBrowser} className="rounded-xl border border-border px-4 py-2 text-sm font-medium text-slate-600 hover:bg-slate-50 dark:text-slate-300 dark:hover:bg-slate-800">
                  {tr('browserFallback')}
                </button>
                <button type="button" onClick={() => void downloadAndInstall()} className="rounded-xl bg-violet-600 px-4 py-2 text-sm font-semibold text-white hover:bg-violet-500">
                  {tr('retry')}
                </button>
              </div>
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
