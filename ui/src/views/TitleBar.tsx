import { useEffect, useState, type MouseEvent } from 'react';
import { LogIn, LogOut, Minus, RefreshCw, Square, Wallet, X } from 'lucide-react';
import { NativeBridge } from '../bridge/native';
import { APP_VERSION, brand } from '../i18n/brand';
import { useAppStore } from '../store/context';
import { gatewayState } from '../store/gateway';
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

/** The signed-in part: wallet, recharge, language, the account with its badge, sign-out. */
function AccountArea() {
  const { t } = useI18n();
  const { user, plans, setActiveTab, logout } = useAppStore();
  const vip = plans.some((p) => p.active !== false) || user.membershipLevel === 'VIP';
  const initial = (user.username || user.email || '?').charAt(0).toUpperCase();
  return (
    <>
      <button
        type="button"
        data-testid="wallet"
        title={t('cockpit.header.walletTooltip')}
        onClick={() => setActiveTab('wallet-recharge')}
        className="flex h-7 items-center gap-1.5 rounded-lg border border-border bg-card/70 px-2.5 text-xs text-slate-600 transition hover:border-violet-300 hover:text-violet-700 dark:text-slate-300"
      >
        <Wallet className="h-3.5 w-3.5 text-violet-500" />
        <span>{t('cockpit.header.walletLabel')}</span>
        <span className="font-mono font-semibold text-slate-900 dark:text-white">${user.balance.toFixed(2)}</span>
      </button>
      <button
        type="button"
        title={t('cockpit.header.rechargeTooltip')}
        onClick={() => setActiveTab('wallet-recharge')}
        className="flex h-7 items-center rounded-lg bg-violet-600 px-2.5 text-xs font-semibold text-white transition hover:bg-violet-500"
      >
        {t('cockpit.header.rechargeBtn')}
      </button>
      <LanguageSwitcher />
      <div data-testid="account" title={user.email} className="flex min-w-0 items-center gap-2 pl-1">
        <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-gradient-to-br from-violet-500 to-purple-600 text-xs font-bold text-white">
          {initial}
        </span>
        <span className="hidden max-w-[160px] truncate text-xs font-medium text-slate-700 xl:inline dark:text-slate-200">{user.email}</span>
        <span
          data-testid="membership-badge"
          className={`rounded px-1.5 py-px text-[10px] font-bold ${
            vip ? 'bg-amber-100 text-amber-700 dark:bg-amber-500/15 dark:text-amber-300' : 'bg-slate-100 text-slate-500 dark:bg-slate-800 dark:text-slate-400'
          }`}
        >
          {vip ? 'VIP' : 'FREE'}
        </span>
      </div>
      <button
        type="button"
        title={t('cockpit.header.logoutTooltip')}
        aria-label={t('cockpit.header.logoutTooltip')}
        onClick={logout}
        className="flex h-7 w-7 items-center justify-center rounded-lg text-slate-500 transition hover:bg-rose-50 hover:text-rose-600 dark:text-slate-400 dark:hover:bg-rose-500/10"
      >
        <LogOut className="h-3.5 w-3.5" />
      </button>
    </>
  );
}

export function TitleBar() {
  const { t } = useI18n();
  const { brandSettings, gateway, titleBarTheme, user, setActiveModal } = useAppStore();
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
        <Logo url={brandSettings?.logo_light_url} size={24} />
        <span data-testid="brand-name" className="truncate text-sm font-semibold tracking-tight text-slate-900 dark:text-slate-100">
          {brandSettings?.brand_name || brand.brandName}
        </span>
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
          <RefreshCw className={`h-3 w-3 ${checking ? 'spin-once' : ''}`} />
          <span className="hidden lg:inline">{checking ? t('cockpit.header.checking') : t('cockpit.header.checkUpdate')}</span>
        </button>
        <span
          title={`${t('cockpit.header.gatewayPortTooltip')} · ${
            gatewayState(gateway) === 'running'
              ? t('cockpit.statusBar.gatewayRunning')
              : gatewayState(gateway) === 'stopped'
                ? t('cockpit.statusBar.gatewayStopped')
                : t('cockpit.settings.gatewayUnknown')
          }`}
          data-testid="titlebar-port"
          data-state={gatewayState(gateway)}
          className={`rounded-md px-1.5 py-px font-mono text-[10px] font-medium ${
            gatewayState(gateway) === 'running'
              ? 'bg-emerald-50 text-emerald-700 dark:bg-emerald-500/10 dark:text-emerald-400'
              : 'bg-slate-100 text-slate-500 dark:bg-slate-800 dark:text-slate-400'
          }`}
        >
          :{gateway.port}
        </span>
      </div>

      <div className="flex min-w-0 items-center gap-2">
        {user.isLoggedIn ? (
          <AccountArea />
        ) : (
          <>
            <LanguageSwitcher />
            <button
              type="button"
              data-testid="sign-in-button"
              onClick={() => setActiveModal('auth')}
              className="flex h-7 items-center gap-1.5 rounded-lg bg-gradient-to-r from-violet-600 to-purple-600 px-3 text-xs font-semibold text-white shadow-sm shadow-violet-500/30 transition hover:brightness-110 active:scale-[0.98]"
            >
              <LogIn className="h-3.5 w-3.5" />
              {t('cockpit.header.loginRegister')}
            </button>
          </>
        )}
        <div className="mx-1 h-5 w-px bg-slate-200 dark:bg-slate-700" />
        {titleBarTheme === 'windows' ? <WindowButtons order="windows" /> : <div className="w-2" />}
      </div>
    </header>
  );
}
