import { Activity, Globe2, Lock } from 'lucide-react';
import { APP_VERSION } from '../i18n/brand';
import { useAppStore } from '../store/context';
import { gatewayState } from '../store/gateway';
import { useI18n } from './useI18n';

export function StatusBar() {
  const { gateway, serverGatewayUrl: gatewayUrl, setActiveModal } = useAppStore();
  const state = gatewayState(gateway);
  const isRunning = state === 'running';
  const endpointUrl = gateway.endpointUrl;
  const onDiagnostics = () => setActiveModal('diagnostics');
  const { t } = useI18n();
  return (
    <footer className="glass z-20 flex h-7 shrink-0 items-center justify-between border-x-0 border-b-0 px-3 text-[11px] text-slate-500 dark:text-slate-400">
      <div className="flex min-w-0 items-center gap-4">
        <span className="flex items-center gap-1.5">
          <span
            className={`inline-flex h-2 w-2 rounded-full ${isRunning ? 'bg-emerald-500 ring-2 ring-emerald-400/30' : 'bg-slate-400'}`}
          />
          <span className="font-medium text-slate-600 dark:text-slate-300" data-testid="statusbar-gateway" data-state={state}>
            {isRunning
              ? t('cockpit.statusBar.runningEndpoint', { endpoint: endpointUrl })
              : state === 'stopped'
                ? t('cockpit.statusBar.gatewayStopped')
                : t('cockpit.settings.gatewayUnknown')}
          </span>
        </span>
        <span className="hidden items-center gap-1 truncate md:flex">
          <Globe2 className="h-3 w-3" />
          <span className="truncate font-mono">{gatewayUrl}</span>
        </span>
      </div>
      <div className="flex items-center gap-3">
        <span className="hidden items-center gap-1 sm:flex">
          <Lock className="h-3 w-3" /> {APP_VERSION}
        </span>
        <button
          type="button"
          title={t('cockpit.statusBar.diagnosticsTooltip')}
          onClick={onDiagnostics}
          className="flex items-center gap-1 rounded px-1.5 py-0.5 font-medium text-violet-600 transition hover:bg-violet-50 dark:text-violet-300 dark:hover:bg-violet-500/10"
        >
          <Activity className="h-3 w-3" />
          {t('cockpit.statusBar.diagnosticsBtn')}
        </button>
      </div>
    </footer>
  );
}
