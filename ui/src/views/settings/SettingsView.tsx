// The settings tab: the local gateway, the default plan with its key, and the community contacts.
import { useState, type ReactNode } from 'react';
import { Bell, Check, Copy, Eye, EyeOff, MessageCircle, QrCode, Send, Server, Users, Wifi } from 'lucide-react';
import { NativeBridge } from '../../bridge/native';
import { showAlert } from '../../store/alerts';
import { useAppStore } from '../../store/context';
import { ALERT_KINDS, type AlertKind } from '../../store/quotaAlerts';
import { useI18n } from '../useI18n';
import { ProxyPanel } from './ProxyPanel';
import { acceptablePort, buildContactEntries, maskedPlanKey, type ContactEntry } from './contacts';

function useCopied(): [string | null, (id: string, text: string) => Promise<boolean>] {
  const [copied, setCopied] = useState<string | null>(null);
  const copy = async (id: string, text: string) => {
    const ok = await NativeBridge.copyToClipboard(text);
    if (ok) {
      setCopied(id);
      setTimeout(() => setCopied((c) => (c === id ? null : c)), 2000);
    }
    return ok;
  };
  return [copied, copy];
}

export function Panel({ title, icon, children, extra }: { title: string; icon: ReactNode; children: ReactNode; extra?: ReactNode }) {
  return (
    <section className="rounded-2xl border border-border bg-card p-5 shadow-sm">
      <div className="mb-4 flex items-center justify-between gap-3">
        <h2 className="flex items-center gap-2 text-base font-semibold text-slate-900 dark:text-white">
          <span className="flex h-8 w-8 items-center justify-center rounded-lg bg-violet-50 text-violet-600 dark:bg-violet-500/10 dark:text-violet-300">{icon}</span>
          {title}
        </h2>
        {extra}
      </div>
      {children}
    </section>
  );
}

export function Switch({ on, onChange, label, disabled = false }: { on: boolean; onChange: () => void; label: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      onClick={onChange}
      className={`relative h-6 w-11 shrink-0 rounded-full transition-colors disabled:cursor-not-allowed disabled:opacity-50 ${on ? 'bg-violet-600' : 'bg-slate-300 dark:bg-slate-700'}`}
    >
      <span className={`absolute left-0 top-0.5 h-5 w-5 rounded-full bg-white shadow transition-transform ${on ? 'translate-x-[22px]' : 'translate-x-0.5'}`} />
    </button>
  );
}

function CopyButton({ id, text, title, copied, onCopy }: { id: string; text: string; title: string; copied: string | null; onCopy: (id: string, text: string) => void }) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onClick={() => onCopy(id, text)}
      className="flex h-7 w-7 shrink-0 items-center justify-center rounded-lg text-slate-500 transition hover:bg-slate-100 hover:text-violet-600 dark:hover:bg-slate-800"
    >
      {copied === id ? <Check className="h-3.5 w-3.5 text-emerald-500" /> : <Copy className="h-3.5 w-3.5" />}
    </button>
  );
}

function GatewayPanel() {
  const { t } = useI18n();
  const { gateway, toggleGateway, toggleAllowLan, setGatewayPort } = useAppStore();
  const [port, setPort] = useState(String(gateway.port));
  const [copied, copy] = useCopied();
  const fail = (error: unknown) => showAlert(error instanceof Error ? error.message : String(error));

  const applyPort = async () => {
    const value = acceptablePort(port);
    if (value === null) {
      showAlert(t('cockpit.settings.portInvalid'));
      return;
    }
    try {
      await setGatewayPort(value);
      // The native gateway moves to the new port at once; the built-in display values only change on screen.
      showAlert(t(gateway.measured ? 'cockpit.settings.portUpdatedLive' : 'cockpit.settings.portUpdated', { port: value }));
    } catch (error) {
      fail(error);
    }
  };

  const row = (label: string, state: string, active: boolean, url: string, id: string, copyTitle: string) => (
    <div className="rounded-xl border border-border bg-slate-50/70 p-3 dark:bg-slate-900/50">
      <div className="flex items-center justify-between text-xs">
        <span className="font-medium text-slate-600 dark:text-slate-300">{label}</span>
        <span className={active ? 'text-emerald-600 dark:text-emerald-400' : 'text-slate-400'}>{state}</span>
      </div>
      <div className="mt-1.5 flex items-center gap-2">
        <code className="min-w-0 flex-1 truncate font-mono text-sm text-slate-800 select-text dark:text-slate-100">{url || '—'}</code>
        {url && <CopyButton id={id} text={url} title={copyTitle} copied={copied} onCopy={(i, x) => void copy(i, x)} />}
      </div>
    </div>
  );

  return (
    <Panel
      title={t('cockpit.settings.gatewayTitle')}
      icon={<Server className="h-4 w-4" />}
      extra={
        <span
          data-testid="gateway-state"
          className={`rounded-full px-2.5 py-1 text-xs font-medium ${
            gateway.isRunning ? 'bg-emerald-50 text-emerald-700 dark:bg-emerald-500/10 dark:text-emerald-400' : 'bg-slate-100 text-slate-500 dark:bg-slate-800'
          }`}
        >
          {gateway.isRunning ? t('cockpit.settings.gatewayRunning', { port: gateway.port }) : t('cockpit.settings.gatewayStopped')}
        </span>
      }
    >
      {!gateway.measured && <p className="mb-3 rounded-lg bg-amber-50 px-3 py-2 text-xs text-amber-700 dark:bg-amber-500/10 dark:text-amber-300">{t('cockpit.settings.sampleValuesNote')}</p>}
      {gateway.error && <p role="alert" className="mb-3 rounded-lg bg-rose-50 px-3 py-2 text-xs text-rose-600 dark:bg-rose-500/10 dark:text-rose-300">{gateway.error}</p>}
      <div className="space-y-4">
        <div className="flex items-start justify-between gap-4">
          <div>
            <div className="text-sm font-medium text-slate-800 dark:text-slate-100">{t('cockpit.settings.enableGateway')}</div>
            <div className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">{t('cockpit.settings.enableGatewayDesc')}</div>
          </div>
          <Switch on={gateway.isRunning} label={t('cockpit.settings.enableGateway')} onChange={() => void Promise.resolve(toggleGateway()).catch(fail)} />
        </div>
        <div className="flex items-start justify-between gap-4">
          <div>
            <div className="text-sm font-medium text-slate-800 dark:text-slate-100">{t('cockpit.settings.allowLan')}</div>
            <div className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">{t('cockpit.settings.allowLanDesc')}</div>
          </div>
          <Switch on={gateway.allowLan} label={t('cockpit.settings.allowLan')} onChange={() => {
            if (!gateway.allowLan && !window.confirm(t('cockpit.settings.lanWarning'))) return;
            void Promise.resolve(toggleAllowLan(!gateway.allowLan)).catch(fail);
          }} />
        </div>
        <div className="grid gap-3 lg:grid-cols-2">
          {row(t('cockpit.settings.localBaseUrl'), gateway.isRunning ? t('cockpit.settings.localReady') : t('cockpit.settings.localNotStarted'), gateway.isRunning, gateway.endpointUrl, 'local', t('cockpit.settings.copyLocal'))}
          {row(t('cockpit.settings.lanBaseUrl'), gateway.allowLan ? t('cockpit.settings.lanEnabled') : t('cockpit.settings.lanDisabled'), gateway.allowLan, gateway.lanEndpointUrl, 'lan', t('cockpit.settings.copyLan'))}
        </div>
        <form
          className="flex flex-wrap items-end gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            void applyPort();
          }}
        >
          <label className="block">
            <span className="mb-1 block text-xs font-medium text-slate-600 dark:text-slate-300">{t('cockpit.settings.portLabel')}</span>
            <input
              type="number"
              name="port"
              value={port}
              onChange={(e) => setPort(e.target.value)}
              className="h-9 w-36 rounded-lg border border-border bg-white px-3 font-mono text-sm text-slate-900 outline-none focus:border-violet-400 dark:bg-slate-900 dark:text-white"
            />
          </label>
          <button type="submit" className="h-9 rounded-lg bg-violet-600 px-4 text-sm font-semibold text-white transition hover:bg-violet-500">
            {t('cockpit.settings.applyPort')}
          </button>
        </form>
      </div>
    </Panel>
  );
}

function DefaultPlanPanel() {
  const { t } = useI18n();
  const { plans, defaultPlanId, gateway, setActiveTab } = useAppStore();
  const [revealed, setRevealed] = useState(false);
  const [copied, copy] = useCopied();
  const plan = plans.find((p) => p.id === defaultPlanId) ?? plans[0] ?? null;
  const key = plan?.apiKey || gateway.virtualApiKey;
  const name = plan?.planName || t('cockpit.settings.recommendedPlan');
  return (
    <Panel
      title={t('cockpit.settings.boundTitle')}
      icon={<Wifi className="h-4 w-4" />}
      extra={<span className="truncate text-xs font-medium text-violet-600 dark:text-violet-300">{t('cockpit.settings.currentDefault', { name })}</span>}
    >
      <p className="text-xs text-slate-500 dark:text-slate-400">{t('cockpit.settings.boundDefaultDesc', { port: gateway.port, plan: name })}</p>
      <div className="mt-3 flex items-center gap-2 rounded-xl border border-border bg-slate-50/70 p-3 dark:bg-slate-900/50">
        <code data-testid="default-key" className="min-w-0 flex-1 truncate font-mono text-sm text-slate-800 select-text dark:text-slate-100">
          {key ? (revealed ? key : maskedPlanKey(key)) : '—'}
        </code>
        {key && (
          <>
            <button
              type="button"
              title={revealed ? t('cockpit.settings.hideKey') : t('cockpit.settings.showFullKey')}
              aria-label={revealed ? t('cockpit.settings.hideKey') : t('cockpit.settings.showFullKey')}
              onClick={() => setRevealed((v) => !v)}
              className="flex h-7 w-7 items-center justify-center rounded-lg text-slate-500 hover:bg-slate-100 dark:hover:bg-slate-800"
            >
              {revealed ? <EyeOff className="h-3.5 w-3.5" /> : <Eye className="h-3.5 w-3.5" />}
            </button>
            <CopyButton id="key" text={key} title={t('cockpit.settings.copyKey')} copied={copied} onCopy={(i, x) => void copy(i, x)} />
          </>
        )}
      </div>
      <button type="button" onClick={() => setActiveTab('plans')} className="mt-3 inline-flex items-center gap-1 text-xs font-semibold text-violet-600 hover:underline dark:text-violet-300">
        {t('cockpit.settings.switchDefault')}
      </button>
    </Panel>
  );
}

const CONTACT_ICONS = { qq: Users, wechat: MessageCircle, telegram: Send } as const;

function CommunityPanel() {
  const { t } = useI18n();
  const { brandSettings, setIsContactModalOpen, showToast } = useAppStore();
  const [copied, copy] = useCopied();
  const entries = buildContactEntries(brandSettings, t).filter((e) => e.enabled);
  if (entries.length === 0) return null;
  const copyNumber = async (entry: ContactEntry) => {
    if (await copy(entry.key, entry.number)) showToast(t('cockpit.settings.copiedToast'), entry.number, 'success');
  };
  return (
    <Panel
      title={t('cockpit.settings.communityTitle')}
      icon={<Users className="h-4 w-4" />}
      extra={
        <button type="button" onClick={() => setIsContactModalOpen(true)} className="text-xs font-semibold text-violet-600 hover:underline dark:text-violet-300">
          {t('cockpit.settings.viewQrLarge')}
        </button>
      }
    >
      <p className="mb-3 text-xs text-slate-500 dark:text-slate-400">{t('cockpit.settings.communitySupportDesc')}</p>
      <div data-testid="community" className="grid gap-3 sm:grid-cols-2 xl:grid-cols-3">
        {entries.map((entry) => {
          const Icon = CONTACT_ICONS[entry.icon];
          return (
            <div key={entry.key} data-contact={entry.key} className="rounded-xl border border-border bg-slate-50/70 p-3 dark:bg-slate-900/50">
              <div className="flex items-center gap-2">
                <Icon className="h-4 w-4 text-violet-500" />
                <span className="min-w-0 flex-1 truncate text-sm font-semibold text-slate-800 dark:text-slate-100">{entry.title}</span>
                {entry.qrcodeUrl && (
                  <button type="button" title={t('cockpit.settings.showQr')} aria-label={t('cockpit.settings.showQr')} onClick={() => setIsContactModalOpen(true)} className="rounded p-1 text-slate-500 hover:bg-slate-100 dark:hover:bg-slate-800">
                    <QrCode className="h-3.5 w-3.5" />
                  </button>
                )}
              </div>
              {entry.number && (
                <div className="mt-1.5 flex items-center gap-1">
                  <code className="min-w-0 flex-1 truncate font-mono text-xs text-slate-700 select-text dark:text-slate-200">{entry.number}</code>
                  <CopyButton id={entry.key} text={entry.number} title={t('common.copy')} copied={copied} onCopy={() => void copyNumber(entry)} />
                </div>
              )}
              <div className="mt-1 text-[11px] text-slate-500 dark:text-slate-400">{entry.tip}</div>
            </div>
          );
        })}
      </div>
    </Panel>
  );
}

const ALERT_LABEL_KEYS: Record<AlertKind, string> = {
  low: 'cockpit.quota.kindLow',
  spent: 'cockpit.quota.kindSpent',
  reset: 'cockpit.quota.kindReset',
  pace: 'cockpit.quota.kindPace',
  ending: 'cockpit.quota.kindEnding',
  renewal: 'cockpit.quota.kindRenewal',
};

function QuotaAlertsPanel() {
  const { alertSettings, setAlertEnabled } = useAppStore();
  const { t } = useI18n();
  return (
    <Panel title={t('cockpit.quota.settingsTitle')} icon={<Bell className="h-4 w-4" />}>
      <p className="mb-3 text-xs text-slate-500 dark:text-slate-400">{t('cockpit.quota.settingsDesc')}</p>
      <div className="grid gap-2 sm:grid-cols-2" data-testid="quota-alert-toggles">
        {ALERT_KINDS.map((kind) => {
          const label = t(ALERT_LABEL_KEYS[kind]);
          return (
            <div key={kind} className="flex items-center justify-between gap-3 rounded-xl border border-border px-3 py-2" data-testid={`alert-toggle-${kind}`}>
              <span className="text-sm text-slate-700 dark:text-slate-200">{label}</span>
              <Switch on={alertSettings[kind]} label={label} onChange={() => setAlertEnabled(kind, !alertSettings[kind])} />
            </div>
          );
        })}
      </div>
    </Panel>
  );
}

export default function SettingsView() {
  const { t } = useI18n();
  return (
    <div className="mx-auto max-w-5xl space-y-5" data-testid="settings-view">
      <div>
        <h1 className="text-2xl font-bold tracking-tight text-slate-900 dark:text-white">{t('cockpit.settings.title')}</h1>
        <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">{t('cockpit.settings.subtitle')}</p>
      </div>
      <GatewayPanel />
      <ProxyPanel />
      <DefaultPlanPanel />
      <QuotaAlertsPanel />
      <CommunityPanel />
    </div>
  );
}
