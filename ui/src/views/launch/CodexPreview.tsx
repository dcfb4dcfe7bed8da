// The Codex launch preview: provider and gateway, the 1M context switch, the model catalogue switch,
// the session-visibility repair, and "切换并启动". Its texts come from the dictionary's
// `cockpit.codexPreviewText` group, in the chosen language.
import { useEffect, useState } from 'react';
import { BookOpenCheck, Cpu, History, ServerCog } from 'lucide-react';
import { resolveGatewayUrl } from '../../api/client';
import { NativeBridge, type CodexCatalogState } from '../../bridge/native';
import { brand as brandRecord } from '../../i18n/brand';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import { ClientIcon } from './ClientIcon';
import { CloseButton, ModalShell } from './LaunchModal';
import { launchModalPlan, sanitizeProviderId, utcClock } from './launchView';
import { closeCodexPreview } from './overlayState';


const btn =
  'inline-flex shrink-0 items-center justify-center gap-1 rounded-lg px-3 py-1.5 text-xs font-semibold transition disabled:cursor-not-allowed disabled:opacity-50';
const primaryBtn = `${btn} bg-gradient-to-r from-violet-600 to-purple-600 text-white shadow-sm shadow-violet-500/30 hover:brightness-110`;
const ghostBtn = `${btn} border border-border bg-white text-slate-700 hover:bg-slate-50 dark:bg-slate-900 dark:text-slate-200 dark:hover:bg-slate-800`;

function Section({ icon, title, children }: { icon: React.ReactNode; title: string; children: React.ReactNode }) {
  return (
    <section className="rounded-xl border border-border bg-slate-50/60 p-3 dark:bg-slate-900/40">
      <h3 className="mb-1.5 flex items-center gap-1.5 text-sm font-bold text-slate-900 dark:text-white">
        {icon}
        {title}
      </h3>
      {children}
    </section>
  );
}

function Chip({ children }: { children: React.ReactNode }) {
  return (
    <span className="rounded-md bg-white px-1.5 py-0.5 font-mono text-[11px] text-slate-600 ring-1 ring-border dark:bg-slate-950/60 dark:text-slate-300">
      {children}
    </span>
  );
}

type RepairStep = 'idle' | 'confirmStop' | 'running' | 'offerRestart';

export default function CodexPreview() {
  const store = useAppStore();
  const { brand, t } = useI18n();
  const c = (key: string, params?: Record<string, string | number>) => t(`cockpit.codexPreviewText.${key}`, { brand, ...(params ?? {}) });
  const DESKTOP_ONLY = c('desktopOnly');
  const native = NativeBridge.isNative();
  const plan = launchModalPlan(store.selectedPlanForLaunch, store.plans);
  const gatewayUrl = resolveGatewayUrl();
  const providerId = sanitizeProviderId(brandRecord.brandId);
  const [context1m, setContext1m] = useState(false);
  const [catalog, setCatalog] = useState<CodexCatalogState | null>(null);
  const [catalogBusy, setCatalogBusy] = useState(false);
  const [contextBusy, setContextBusy] = useState(false);
  const [repairStatus, setRepairStatus] = useState<string>('');
  const [repaired, setRepaired] = useState(false);
  const [repairStep, setRepairStep] = useState<RepairStep>('idle');
  const [launching, setLaunching] = useState(false);
  const [clock, setClock] = useState(utcClock());

  useEffect(() => {
    let live = true;
    void NativeBridge.loadCodexQuickConfig().then((c) => live && setContext1m(c.contextWindow1m));
    void NativeBridge.loadCodexModelCatalog(brandRecord.brandId).then((c) => live && setCatalog(c));
    const timer = setInterval(() => setClock(utcClock()), 15000);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);

  const toggleContext = async () => {
    const next = !context1m;
    setContextBusy(true);
    try {
      if (await NativeBridge.saveCodexQuickConfig(next)) {
        setContext1m(next);
        store.showToast('✨', next ? c('context1mOn') : c('contextDefault'), 'success', 'codex');
      } else {
        store.showToast('❌', c('contextSaveFailed'), 'error', 'codex');
      }
    } finally {
      setContextBusy(false);
    }
  };

  const toggleCatalog = async () => {
    if (!catalog) return;
    setCatalogBusy(true);
    try {
      const result = await NativeBridge.setCodexModelCatalog(!catalog.enabled, brandRecord.brandId);
      if (!result.ok) {
        store.showToast('❌', result.message, 'error', 'codex');
        return;
      }
      setCatalog(result.state);
      store.showToast('💡', result.state.enabled ? c('catalogOn') : c('catalogOff'), 'info', 'codex');
    } finally {
      setCatalogBusy(false);
    }
  };

  const repair = async () => {
    setRepairStep('running');
    try {
      const r = await NativeBridge.repairCodexVisibility(brandRecord.brandId);
      if (r.success) {
        const text = c('repairCounts', { rows: r.rows, files: r.files });
        setRepairStatus(text);
        setRepaired(true);
        store.showToast('🛠️', c('repairDone', { text }), 'success', 'codex');
      } else {
        store.showToast('⚠️', r.message || c('repairNothing'), 'info', 'codex');
      }
    } catch (error) {
      store.showToast('❌', c('repairFailed', { reason: error instanceof Error ? error.message : String(error) }), 'error', 'codex');
    }
  };

  /** Repair button: a running Codex is stopped first, with the person's consent. */
  const startRepair = async () => {
    // A fresh look at the process table: the card may be older than the running state.
    const card = store.clients.find((c) => c.id === 'codex');
    const detected = await NativeBridge.detectClients();
    const running = detected?.find((d) => d.id === 'codex')?.is_running ?? card?.isRunning ?? false;
    if (running) {
      setRepairStep('confirmStop');
      return;
    }
    await repair();
    setRepairStep('idle');
  };

  const stopAndRepair = async () => {
    setRepairStep('running');
    await NativeBridge.killClient('codex');
    await repair();
    setRepairStep('offerRestart');
  };

  const restartCodex = async () => {
    const card = store.clients.find((c) => c.id === 'codex');
    setRepairStep('running');
    const r = await NativeBridge.launchClient('codex', card?.installPath || null);
    if (r.success) store.showToast('⚡', c('restarted'), 'success', 'codex');
    else store.showToast(c('launchFailedTitle'), c('launchFailed', { reason: r.message }), 'error', 'codex');
    setRepairStep('idle');
  };

  const switchAndLaunch = async () => {
    setLaunching(true);
    try {
      await store.launchClientFromPlan('codex', plan?.id ?? 'default', gatewayUrl);
    } finally {
      setLaunching(false);
      closeCodexPreview();
    }
  };

  const models = plan?.supportedModels ?? [];
  const repairBusy = repairStep === 'running';

  return (
    <ModalShell onClose={closeCodexPreview} label={c('title')} width="max-w-[760px]">
      <div className="flex items-start justify-between gap-3 border-b border-border px-5 pb-3 pt-4">
        <div className="flex min-w-0 items-start gap-3">
          <ClientIcon id="codex" size={40} />
          <div className="min-w-0">
            <div className="flex flex-wrap items-center gap-2">
              <h2 className="text-base font-bold text-slate-900 dark:text-white">{c('title')}</h2>
              <span className="rounded-full bg-violet-100 px-2 py-0.5 text-[11px] font-semibold text-violet-700 dark:bg-violet-500/15 dark:text-violet-300">
                {c('directLine')}
              </span>
            </div>
            <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{c('subtitle')}</p>
          </div>
        </div>
        <CloseButton onClick={closeCodexPreview} label={c('close')} />
      </div>

      <div className="min-h-0 flex-1 space-y-3 overflow-y-auto px-5 py-3 text-xs text-slate-600 dark:text-slate-300">
        {!native && (
          <p className="rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200">
            {c('browserNote')}
          </p>
        )}
        <Section icon={<ServerCog className="h-4 w-4 text-violet-500" />} title={c('providerTitle')}>
          <p className="break-all">
            {c('providerLine')}<span className="font-mono text-slate-800 dark:text-slate-100">{gatewayUrl}</span>
          </p>
          <div className="mt-2 flex flex-wrap items-center gap-1.5">
            <Chip>provider: {providerId}</Chip>
            <Chip>wire_api: responses</Chip>
            <Chip>{c('loginChip')}</Chip>
            <button type="button" className={`${ghostBtn} ml-auto`} onClick={() => store.openApiKeyModal(store.selectedPlanForLaunch ?? store.plans[0] ?? null)}>
              {c('viewKey')}
            </button>
          </div>
        </Section>

        <Section icon={<Cpu className="h-4 w-4 text-violet-500" />} title={c('contextTitle')}>
          <p>{c('contextDesc')}</p>
          <div className="mt-2 flex items-center justify-between gap-2">
            <span className={`font-semibold ${context1m ? 'text-emerald-600 dark:text-emerald-400' : 'text-slate-500'}`} data-context>
              {context1m ? c('context1mState') : c('followDefault')}
            </span>
            <button key={context1m ? 'on' : 'off'} type="button" className={context1m ? ghostBtn : primaryBtn} disabled={!native || contextBusy} onClick={() => void toggleContext()}>
              {!native ? DESKTOP_ONLY : context1m ? c('restoreDefault') : c('enable1m')}
            </button>
          </div>
        </Section>

        <Section icon={<BookOpenCheck className="h-4 w-4 text-violet-500" />} title={c('catalogTitle')}>
          <p>
            {c('catalogDescA')}
            <span className="font-mono">{providerId}-model-catalog.json</span>
            {c('catalogDescB')}
          </p>
          <div className="mt-2 flex flex-wrap gap-1.5">
            {models.map((m) => (
              <Chip key={m.id}>{m.name || m.id}</Chip>
            ))}
          </div>
          <div className="mt-2 flex items-center justify-between gap-2">
            <span className="text-slate-500" data-catalog>
              {catalog ? (catalog.enabled ? c('catalogEnabled') : c('catalogDisabled')) : native ? c('reading') : ''}
              {catalog && !catalog.catalogExists ? c('catalogMissing') : ''}
            </span>
            <button key={catalog?.enabled ? 'on' : 'off'} type="button" className={catalog?.enabled ? ghostBtn : primaryBtn} disabled={!native || !catalog || catalogBusy} onClick={() => void toggleCatalog()}>
              {!native ? DESKTOP_ONLY : catalog?.enabled ? c('catalogActive') : c('catalogEnable')}
            </button>
          </div>
        </Section>

        <Section icon={<History className="h-4 w-4 text-violet-500" />} title={c('repairTitle')}>
          <p>{c('repairDesc')}</p>
          <div className="mt-2 flex items-center justify-between gap-2">
            <span className="min-w-0">
              <span className="mr-1 rounded bg-slate-200/70 px-1.5 py-0.5 text-[10px] font-semibold dark:bg-slate-800">{c('quickFix')}</span>
              <span data-repair-status>{repairStatus || (repaired ? c('repaired') : c('notApplied'))}</span>
            </span>
            <button type="button" className={primaryBtn} disabled={!native || repairBusy || repairStep === 'confirmStop'} onClick={() => void startRepair()}>
              {native ? c('repairBtn') : DESKTOP_ONLY}
            </button>
          </div>
          {repairStep === 'confirmStop' && (
            <div className="mt-2 rounded-lg border border-amber-300 bg-amber-50 p-2 text-amber-900 dark:border-amber-500/40 dark:bg-amber-500/10 dark:text-amber-100" role="alertdialog">
              <p>{c('runningWarn')}</p>
              <div className="mt-2 flex justify-end gap-2">
                <button type="button" className={ghostBtn} onClick={() => setRepairStep('idle')}>
                  {c('cancel')}
                </button>
                <button type="button" className={primaryBtn} onClick={() => void stopAndRepair()}>
                  {c('quitAndRepair')}
                </button>
              </div>
            </div>
          )}
          {repairStep === 'offerRestart' && (
            <div className="mt-2 flex items-center justify-between gap-2 rounded-lg border border-emerald-300 bg-emerald-50 p-2 text-emerald-900 dark:border-emerald-500/40 dark:bg-emerald-500/10 dark:text-emerald-100">
              <span>{c('repairedQuit')}</span>
              <div className="flex gap-2">
                <button type="button" className={ghostBtn} onClick={() => setRepairStep('idle')}>
                  {c('later')}
                </button>
                <button type="button" className={primaryBtn} onClick={() => void restartCodex()}>
                  {c('restart')}
                </button>
              </div>
            </div>
          )}
        </Section>
      </div>

      <div className="flex items-center justify-between gap-3 border-t border-border px-5 py-3 text-[11px] text-slate-500 dark:text-slate-400">
        <span className="font-mono">{clock} UTC</span>
        <div className="flex gap-2">
          <button type="button" className={ghostBtn} onClick={closeCodexPreview}>
            {c('close')}
          </button>
          <button type="button" className={primaryBtn} disabled={!native || launching} onClick={() => void switchAndLaunch()}>
            {native ? (launching ? c('injecting') : c('switchAndLaunch')) : DESKTOP_ONLY}
          </button>
        </div>
      </div>
    </ModalShell>
  );
}
