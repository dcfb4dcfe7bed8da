// Proxy mode in the settings view: the switch that routes the managed tools through the local
// gateway, start at login, the plan that took over after a failover, and each tool's local key.
import { useEffect, useState } from 'react';
import { KeyRound, RefreshCw, Route } from 'lucide-react';
import { hasNativeHalf } from '../../bridge/native';
import { showAlert } from '../../store/alerts';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import { maskedPlanKey } from './contacts';
import { Panel, Switch } from './SettingsView';

const reasonOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

function clockText(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

export function ProxyPanel() {
  const { t } = useI18n();
  const {
    proxyMode,
    setProxyMode,
    startAtLogin,
    refreshStartAtLogin,
    setStartAtLogin,
    gateway,
    toolKeys,
    clients,
    plans,
    renewToolKey,
    showToast,
  } = useAppStore();
  const [busy, setBusy] = useState<string | null>(null);
  const native = hasNativeHalf();

  useEffect(() => {
    if (native) void refreshStartAtLogin();
  }, [native, refreshStartAtLogin]);

  const toolName = (tool: string) => clients.find((c) => c.id === tool)?.name ?? tool;
  const planName = (id: string) => plans.find((p) => p.id === id)?.planName ?? id;

  const toggleProxy = async () => {
    setBusy('proxy');
    const on = !proxyMode;
    try {
      const done = await setProxyMode(on);
      const names = done.map(toolName).join(', ');
      showToast(t(on ? 'cockpit.proxy.switchedOnTitle' : 'cockpit.proxy.switchedOffTitle'), names ? t('cockpit.proxy.switchedMessage', { clients: names }) : '', 'success');
    } catch (error) {
      showAlert(t('cockpit.proxy.switchFailed', { reason: reasonOf(error) }));
    } finally {
      setBusy(null);
    }
  };

  const toggleLogin = async () => {
    setBusy('login');
    try {
      await setStartAtLogin(!startAtLogin?.enabled);
    } catch (error) {
      showAlert(reasonOf(error));
    } finally {
      setBusy(null);
    }
  };

  const renew = async (tool: string) => {
    if (!window.confirm(t('cockpit.proxy.renewConfirm', { name: toolName(tool) }))) return;
    setBusy(`renew:${tool}`);
    try {
      await renewToolKey(tool);
      showToast(t('cockpit.proxy.renewedTitle'), t('cockpit.proxy.renewedMessage', { name: toolName(tool) }), 'success');
    } catch (error) {
      showAlert(t('cockpit.proxy.renewFailed', { reason: reasonOf(error) }));
    } finally {
      setBusy(null);
    }
  };

  const failover = gateway.lastFailover;
  const tools = Object.entries(toolKeys);

  return (
    <Panel title={t('cockpit.proxy.title')} icon={<Route className="h-4 w-4" />}>
      {!native && (
        <p className="mb-3 rounded-lg bg-amber-50 px-3 py-2 text-xs text-amber-700 dark:bg-amber-500/10 dark:text-amber-300">
          {t('cockpit.proxy.needsDesktop')}
        </p>
      )}
      <div className="space-y-4" data-testid="proxy-panel">
        <div className="flex items-start justify-between gap-4">
          <div>
            <div className="text-sm font-medium text-slate-800 dark:text-slate-100">{t('cockpit.proxy.routeTools')}</div>
            <div className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">{t('cockpit.proxy.routeToolsDesc')}</div>
          </div>
          <Switch on={proxyMode} disabled={!native || busy !== null} label={t('cockpit.proxy.routeTools')} onChange={() => void toggleProxy()} />
        </div>
        <div className="flex items-start justify-between gap-4">
          <div>
            <div className="text-sm font-medium text-slate-800 dark:text-slate-100">{t('cockpit.proxy.startAtLogin')}</div>
            <div className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">
              {native ? t('cockpit.proxy.startAtLoginDesc') : t('cockpit.proxy.startAtLoginUnavailable')}
            </div>
            {startAtLogin?.enabled && startAtLogin.location && (
              <code className="mt-1 block truncate font-mono text-[11px] text-slate-500 select-text dark:text-slate-400">{startAtLogin.location}</code>
            )}
          </div>
          <Switch
            on={Boolean(startAtLogin?.enabled)}
            disabled={!native || startAtLogin === null || busy !== null}
            label={t('cockpit.proxy.startAtLogin')}
            onChange={() => void toggleLogin()}
          />
        </div>
        {failover && (
          <p data-testid="last-failover" className="rounded-lg bg-sky-50 px-3 py-2 text-xs text-sky-700 dark:bg-sky-500/10 dark:text-sky-300">
            {t('cockpit.proxy.lastFailover', {
              time: clockText(failover.time_ms),
              from: failover.from_plan_name || failover.from_plan_id,
              to: failover.to_plan_name || failover.to_plan_id,
            })}
          </p>
        )}
        {proxyMode && (
          <div>
            <div className="mb-2 flex items-center gap-2 text-xs font-semibold text-slate-600 dark:text-slate-300">
              <KeyRound className="h-3.5 w-3.5" />
              {t('cockpit.proxy.toolsTitle')}
            </div>
            {tools.length === 0 ? (
              <p className="text-xs text-slate-500 dark:text-slate-400">{t('cockpit.proxy.noKeysYet')}</p>
            ) : (
              <ul className="divide-y divide-border rounded-xl border border-border" data-testid="tool-keys">
                {tools.map(([tool, entry]) => (
                  <li key={tool} data-tool={tool} className="flex items-center gap-3 px-3 py-2">
                    <span className="w-40 shrink-0 truncate text-sm font-medium text-slate-800 dark:text-slate-100">{toolName(tool)}</span>
                    <code className="min-w-0 flex-1 truncate font-mono text-xs text-slate-600 dark:text-slate-300">{maskedPlanKey(entry.key)}</code>
                    <span className="hidden w-40 shrink-0 truncate text-xs text-slate-500 sm:block dark:text-slate-400">
                      {entry.planId ? t('cockpit.proxy.boundTo', { plan: planName(entry.planId) }) : t('cockpit.proxy.followsDefault')}
                    </span>
                    <button
                      type="button"
                      disabled={busy !== null}
                      onClick={() => void renew(tool)}
                      className="inline-flex shrink-0 items-center gap-1 rounded-lg px-2 py-1 text-xs font-semibold text-violet-600 hover:bg-violet-50 disabled:opacity-50 dark:text-violet-300 dark:hover:bg-violet-500/10"
                    >
                      <RefreshCw className={`h-3 w-3 ${busy === `renew:${tool}` ? 'animate-spin' : ''}`} />
                      {t('cockpit.proxy.renew')}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
      </div>
    </Panel>
  );
}
