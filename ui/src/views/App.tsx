import { useEffect, useMemo, useState } from 'react';
import { Headset, LogIn, Sparkles, Zap } from 'lucide-react';
import { resolveGatewayUrl } from '../api/client';
import { readItem, StorageKeys } from '../api/storage';
import type { PortalConfig } from '../api/types';
import { brand } from '../i18n/brand';
import { setBrandName } from '../i18n';
import { BrandMark } from './Logo';
import { Sidebar, type MainTab } from './Sidebar';
import { StatusBar } from './StatusBar';
import { TitleBar } from './TitleBar';
import { useI18n } from './useI18n';

function cachedPortalConfig(): PortalConfig | null {
  const raw = readItem(StorageKeys.brandCache);
  if (!raw) return null;
  try {
    const parsed = JSON.parse(raw) as PortalConfig | null;
    return parsed && typeof parsed === 'object' && parsed.brand_name ? parsed : null;
  } catch {
    return null;
  }
}

export function applyTheme(theme: 'light' | 'dark'): void {
  document.documentElement.classList.toggle('dark', theme === 'dark');
}

const LOCAL_PORT = brand.client.localProxyPort;
const LOCAL_ENDPOINT = `http://127.0.0.1:${LOCAL_PORT}/v1`;

function SignedOutPanel({ onLogin }: { onLogin: () => void }) {
  const { t, locale } = useI18n();
  const clients = ['Codex', 'Claude', 'OpenCode', 'Hermes', 'OpenClaw'];
  return (
    <div className="relative mx-auto mt-6 w-full max-w-xl overflow-hidden rounded-2xl border border-border bg-card p-8 text-center shadow-xl shadow-slate-200/60 dark:shadow-black/30">
      <div className="pointer-events-none absolute -top-24 left-1/2 h-48 w-96 -translate-x-1/2 rounded-full bg-violet-400/20 blur-3xl dark:bg-violet-600/20" />
      <div className="relative mx-auto mb-5 flex h-16 w-16 items-center justify-center rounded-2xl bg-violet-50 ring-1 ring-violet-100 dark:bg-violet-500/10 dark:ring-violet-500/20">
        <BrandMark size={44} />
      </div>
      <h2 className="relative text-xl font-bold tracking-tight text-slate-900 dark:text-white">{t('cockpit.plans.loginFirstTitle')}</h2>
      <p className="relative mx-auto mt-2 max-w-md text-sm leading-relaxed text-slate-500 dark:text-slate-400">
        {t('cockpit.plans.loginFirstDesc')}
      </p>
      <button
        type="button"
        onClick={onLogin}
        className="relative mt-6 inline-flex items-center gap-2 rounded-xl bg-gradient-to-r from-violet-600 to-purple-600 px-6 py-2.5 text-sm font-semibold text-white shadow-lg shadow-violet-500/30 transition hover:brightness-110 active:scale-[0.98]"
      >
        <LogIn className="h-4 w-4" />
        {t('cockpit.plans.loginBtn')}
      </button>
      <div className="relative mt-8 flex flex-wrap items-center justify-center gap-2">
        {clients.map((name) => (
          <span
            key={name}
            className="inline-flex items-center gap-1 rounded-full border border-border bg-slate-50/80 px-2.5 py-1 text-[11px] font-medium text-slate-600 dark:bg-slate-900/60 dark:text-slate-300"
          >
            <Zap className="h-3 w-3 text-violet-500" />
            {name}
          </span>
        ))}
      </div>
      <p className="relative mt-5 flex items-center justify-center gap-1.5 text-xs text-slate-400 dark:text-slate-500">
        <Sparkles className="h-3.5 w-3.5 text-violet-400" />
        {brand.slogan[locale]}
      </p>
    </div>
  );
}

export function App() {
  const { t } = useI18n();
  const [activeTab, setActiveTab] = useState<MainTab>('plans');
  const [theme, setTheme] = useState<'light' | 'dark'>('light');
  const portal = useMemo(cachedPortalConfig, []);
  const gatewayUrl = useMemo(resolveGatewayUrl, []);

  useEffect(() => {
    if (portal?.brand_name) setBrandName(portal.brand_name);
  }, [portal]);

  useEffect(() => applyTheme(theme), [theme]);

  const openAuth = () => window.dispatchEvent(new Event('halvex:open-auth'));
  const title = activeTab === 'plans' ? t('cockpit.plans.title') : t(`cockpit.sidebar.${activeTab}`);

  return (
    <div className="flex h-full flex-col bg-background text-foreground">
      <TitleBar
        brandName={portal?.brand_name || brand.brandName}
        logoUrl={portal?.logo_light_url}
        port={LOCAL_PORT}
        titleBarTheme="windows"
        onLogin={openAuth}
      />
      <div className="flex min-h-0 flex-1">
        <Sidebar activeTab={activeTab} onSelect={setActiveTab} theme={theme} onToggleTheme={() => setTheme((v) => (v === 'dark' ? 'light' : 'dark'))} />
        <main className="relative min-w-0 flex-1 overflow-y-auto bg-gradient-to-br from-slate-50 via-white to-violet-50/40 px-8 py-6 dark:from-slate-950 dark:via-slate-950 dark:to-violet-950/30">
          <div className="mb-2">
            <h1 className="text-2xl font-bold tracking-tight text-slate-900 dark:text-white">{title}</h1>
            <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">{t('cockpit.plans.subtitle')}</p>
          </div>
          <SignedOutPanel onLogin={openAuth} />
        </main>
      </div>
      <StatusBar isRunning endpointUrl={LOCAL_ENDPOINT} gatewayUrl={gatewayUrl} onDiagnostics={() => window.dispatchEvent(new Event('halvex:open-diagnostics'))} />
      <button
        type="button"
        title={t('cockpit.support.floatingHoverTip')}
        className="fixed bottom-10 right-5 z-40 flex items-center gap-2 rounded-full bg-slate-900 px-4 py-2.5 text-xs font-semibold text-white shadow-xl shadow-slate-900/20 transition hover:-translate-y-0.5 hover:bg-violet-600 dark:bg-violet-600 dark:hover:bg-violet-500"
      >
        <Headset className="h-4 w-4" />
        {t('cockpit.support.floatingTitle')}
      </button>
    </div>
  );
}
