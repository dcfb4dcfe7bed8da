import { useEffect, useState, type MouseEvent } from 'react';
import { Minus, RefreshCw, Square, X, LogIn } from 'lucide-react';
import { NativeBridge } from '../bridge/native';
import { APP_VERSION } from '../i18n/brand';
import { LanguageSwitcher } from './LanguageSwitcher';
import { Logo } from './Logo';
import { useI18n } from './useI18n';

export const CHECK_UPDATE_EVENT = 'halvex:check-update';

const NO_DRAG = 'button, a, input, select, textarea, [role="button"], [data-no-drag]';

/** Left-button press on a free part of the bar drags the window; a double click toggles maximise. */
export function handleTitleBarMouseDown(e: MouseEvent<HTMLElement>): void {
  if (e.button !== 0) return;
  const target = e.target as Element | null;
  if (target?.closest?.(NO_DRAG)) return;
  if (e.detail >= 2) void NativeBridge.toggleMaximizeWindow();
  else void NativeBridge.startDragging();
}

function WindowButtons({ order }: { order: 'windows' | 'macos' }) {
  const { t } = useI18n();
  const minimize = (
    <button
      key="min"
      type="button"
      title={t('cockpit.header.minimize')}
      aria-label={t('cockpit.header.minimize')}
      onClick={() => void NativeBridge.minimizeWindow()}
      className="flex h-11 w-11 items-center justify-center text-slate-500 transition hover:bg-slate-200/70 dark:text-slate-400 dark:hover:bg-slate-800"
    >
      <Minus className="h-4 w-4" />
    </button>
  );
  const maximize = (
    <button
      key="max"
      type="button"
      title={t('cockpit.header.maximize')}
      aria-label={t('cockpit.header.maximize')}
      onClick={() => void NativeBridge.toggleMaximizeWindow()}
      className="flex h-11 w-11 items-center justify-center text-slate-500 transition hover:bg-slate-200/70 dark:text-slate-400 dark:hover:bg-slate-800"
    >
      <Square className="h-3.5 w-3.5" />
    </button>
  );
  const close = (
    <button
      key="close"
      type="button"
      title={t('cockpit.header.close')}
      aria-label={t('cockpit.header.close')}
      onClick={() => void NativeBridge.closeWindow()}
      className="flex h-11 w-11 items-center justify-center text-slate-500 transition hover:bg-red-500 hover:text-white dark:text-slate-400"
    >
      <X className="h-4 w-4" />
    </button>
  );
  return <div className="flex items-center">{order === 'windows' ? [minimize, maximize, close] : [close, minimize, maximize]}</div>;
}

export interface TitleBarProps {
  brandName: string;
  logoUrl?: string | null;
  port: number;
  titleBarTheme: 'windows' | 'macos';
  onLogin: () => void;
}

export function TitleBar({ brandName, logoUrl, port, titleBarTheme, onLogin }: TitleBarProps) {
  const { t } = useI18n();
  const [checking, setChecking] = useState(false);

  useEffect(() => {
    if (!checking) return;
    const timer = setTimeout(() => setChecking(false), 1500);
    return () => clearTimeout(timer);
  }, [checking]);

  const checkUpdate = () => {
    window.dispatchEvent(new Event(CHECK_UPDATE_EVENT));
    setChecking(true);
  };

  return (
    <header
      data-testid="title-bar"
      onMouseDown={handleTitleBarMouseDown}
      className="drag-region glass relative z-30 flex h-11 shrink-0 items-center justify-between border-x-0 border-t-0 pl-3"
    >
      <div className="flex min-w-0 items-center gap-2.5">
        {titleBarTheme === 'macos' && <WindowButtons order="macos" />}
        <Logo url={logoUrl} size={24} />
        <span className="truncate text-sm font-semibold tracking-tight text-slate-900 dark:text-slate-100">{brandName}</span>
        <span className="rounded-full border border-violet-200 bg-violet-50 px-1.5 py-px text-[10px] font-semibold text-violet-700 dark:border-violet-500/30 dark:bg-violet-500/10 dark:text-violet-300">
          {APP_VERSION}
        </span>
        <button
          type="button"
          onClick={checkUpdate}
          disabled={checking}
          title={t('cockpit.header.checkUpdate')}
          className="flex h-6 items-center gap-1 rounded-md px-1.5 text-[11px] text-slate-500 transition hover:bg-slate-100 hover:text-violet-600 disabled:opacity-70 dark:text-slate-400 dark:hover:bg-slate-800"
        >
          <RefreshCw className={`h-3 w-3 ${checking ? 'animate-spin' : ''}`} />
          <span>{checking ? t('cockpit.header.checking') : t('cockpit.header.checkUpdate')}</span>
        </button>
        <span
          title={t('cockpit.header.gatewayPortTooltip')}
          className="rounded-md bg-emerald-50 px-1.5 py-px font-mono text-[10px] font-medium text-emerald-700 dark:bg-emerald-500/10 dark:text-emerald-400"
        >
          :{port}
        </span>
      </div>

      <div className="flex items-center gap-2">
        <LanguageSwitcher />
        <button
          type="button"
          onClick={onLogin}
          className="flex h-7 items-center gap-1.5 rounded-lg bg-gradient-to-r from-violet-600 to-purple-600 px-3 text-xs font-semibold text-white shadow-sm shadow-violet-500/30 transition hover:brightness-110 active:scale-[0.98]"
        >
          <LogIn className="h-3.5 w-3.5" />
          {t('cockpit.header.loginRegister')}
        </button>
        <div className="mx-1 h-5 w-px bg-slate-200 dark:bg-slate-700" />
        {titleBarTheme === 'windows' ? <WindowButtons order="windows" /> : <div className="w-2" />}
      </div>
    </header>
  );
}
