// The launch modal: one card per client with its detection state, path binding and launch button.
import { useEffect, useState } from 'react';
import { KeyRound, MonitorSmartphone, Radar, X } from 'lucide-react';
import { resolveGatewayUrl } from '../../api/client';
import { NativeBridge } from '../../bridge/native';
import { useAppStore } from '../../store/context';
import type { ClientCard } from '../../store/types';
import { useI18n } from '../useI18n';
import { ClientIcon } from './ClientIcon';
import { launchModalPlan, sourceBadgeKey } from './launchView';
import { openCodexPreview } from './overlayState';

type Busy = 'launch' | 'path' | null;

export function ModalShell({
  children,
  onClose,
  width = 'max-w-[920px]',
  label,
}: {
  children: React.ReactNode;
  onClose: () => void;
  width?: string;
  label: string;
}) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/50 p-4 backdrop-blur-sm" data-no-drag>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className={`relative flex max-h-[calc(100vh-2rem)] w-full ${width} flex-col overflow-hidden rounded-2xl border border-border bg-card text-card-foreground shadow-2xl`}
      >
        {children}
      </div>
    </div>
  );
}

export function CloseButton({ onClick, label }: { onClick: () => void; label: string }) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-label={label}
      title={label}
      className="rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-800 dark:hover:text-slate-200"
    >
      <X className="h-4 w-4" />
    </button>
  );
}

const btn =
  'inline-flex items-center justify-center gap-1 rounded-lg px-2.5 py-1.5 text-xs font-semibold transition disabled:cursor-not-allowed disabled:opacity-50';
const primaryBtn = `${btn} bg-gradient-to-r from-violet-600 to-purple-600 text-white shadow-sm shadow-violet-500/30 hover:brightness-110`;
const ghostBtn = `${btn} border border-border bg-white text-slate-700 hover:bg-slate-50 dark:bg-slate-900 dark:text-slate-200 dark:hover:bg-slate-800`;

function ClientCardView({
  card,
  planId,
  busy,
  native,
  onLaunch,
  onPick,
  onCapture,
  onDownload,
}: {
  card: ClientCard;
  planId: string | null;
  busy: Busy;
  native: boolean;
  onLaunch: () => void;
  onPick: () => void;
  onCapture: () => void;
  onDownload: () => void;
}) {
  const { t } = useI18n();
  const badge = sourceBadgeKey(card.source);
  const desktopOnly = t('cockpit.clientModal.desktopOnly');
  const desktopHint = t('cockpit.clientModal.desktopOnlyHint');
  const { brand } = useI18n();
  // the card's line in the chosen language; a client without a dictionary line keeps its own text
  const describe = (c: ClientCard) => {
    const key = `cockpit.clientDesc.${c.id}`;
    const text = t(key, { brand });
    return text === key ? c.shortDesc : text;
  };
  const detecting = card.detection === 'detecting';
  const pathDisabled = busy !== null || !native || detecting;
  const launchSaysDesktopOnly = !native && !detecting && card.installed;
  const launchLabel = !native
    ? desktopOnly
    : busy === 'launch'
      ? t('cockpit.clientModal.injecting')
      : card.isRunning
        ? t('cockpit.clientModal.reinject')
        : t('cockpit.clientModal.launch');
  return (
    <div data-client={card.id} className="flex flex-col gap-2 rounded-xl border border-border bg-slate-50/60 p-3 dark:bg-slate-900/40">
      <div className="flex items-start gap-3">
        <ClientIcon id={card.iconType || card.id} size={40} />
        <div className="min-w-0 flex-1">
          <div className="flex flex-wrap items-center gap-1.5">
            <span className="truncate text-sm font-bold text-slate-900 dark:text-white">{card.name}</span>
            {card.installed && planId && card.boundPlanId === planId && (
              <span className="rounded-full bg-emerald-100 px-1.5 py-0.5 text-[10px] font-semibold text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-300">
                {t('cockpit.clientModal.activated')}
              </span>
            )}
          </div>
          <div className="mt-0.5 flex flex-wrap items-center gap-1.5 text-[11px]">
            <span className={card.installed ? 'text-emerald-600 dark:text-emerald-400' : 'text-slate-400'} data-detection={card.detection ?? 'done'}>
              {detecting
                ? t('cockpit.clientModal.detecting')
                : card.detection === 'failed'
                  ? t('cockpit.clientModal.detectFailed')
                  : card.installed
                    ? t('cockpit.clientModal.installed', { version: card.version || 'OK' })
                    : t('cockpit.clientModal.notInstalled')}
            </span>
            {badge && (
              <span className="rounded bg-violet-50 px-1.5 py-0.5 text-[10px] font-medium text-violet-700 dark:bg-violet-500/10 dark:text-violet-300">
                {t(badge)}
              </span>
            )}
          </div>
          <p className="mt-1 line-clamp-2 text-[11px] leading-snug text-slate-500 dark:text-slate-400">{describe(card)}</p>
        </div>
      </div>

      <div className="rounded-lg bg-white/70 px-2 py-1.5 text-[11px] dark:bg-slate-950/40">
        {/* A path is shown only for an installed client: before detection the cards carry sample paths. */}
        {card.installed && card.installPath ? (
          <div className="flex items-center gap-2">
            <span className="min-w-0 flex-1 truncate font-mono text-slate-500 dark:text-slate-400" title={card.installPath}>
              {t('cockpit.clientModal.pathLabel')}
              {card.installPath}
            </span>
            {/* in a browser the launch button below usually says the desktop app is needed already */}
            {(native || !launchSaysDesktopOnly) && (
              <button type="button" className="shrink-0 font-semibold text-violet-600 disabled:opacity-50 dark:text-violet-300" disabled={pathDisabled} title={native ? undefined : desktopHint} onClick={onPick}>
                {native ? t('cockpit.clientModal.changePath') : desktopOnly}
              </button>
            )}
          </div>
        ) : (
          <div className="flex flex-wrap items-center gap-1.5">
            <span className="text-slate-500 dark:text-slate-400">{t('cockpit.clientModal.noPath')}</span>
            {native ? (
              <>
                <button type="button" className={ghostBtn + ' !px-2 !py-0.5 !text-[11px]'} disabled={pathDisabled} onClick={onPick}>
                  {t('cockpit.clientModal.pickExe')}
                </button>
                <button type="button" className={ghostBtn + ' !px-2 !py-0.5 !text-[11px]'} disabled={pathDisabled} onClick={onCapture}>
                  {t('cockpit.clientModal.capture')}
                </button>
              </>
            ) : (
              // one word for both path buttons, unless the launch button already says it
              !launchSaysDesktopOnly && (
                <button type="button" className={ghostBtn + ' !px-2 !py-0.5 !text-[11px]'} disabled title={desktopHint}>
                  {desktopOnly}
                </button>
              )
            )}
          </div>
        )}
      </div>

      <div className="mt-auto flex items-center justify-end gap-2">
        {card.id === 'codex' && card.installed && (
          <button type="button" className={ghostBtn} title={t('cockpit.clientModal.previewTooltip')} onClick={openCodexPreview} disabled={busy !== null}>
            <MonitorSmartphone className="h-3.5 w-3.5" />
            {t('cockpit.clientModal.preview')}
          </button>
        )}
        {detecting ? (
          <button type="button" className={primaryBtn} disabled data-action="launch">
            {t('cockpit.clientModal.detecting')}
          </button>
        ) : card.installed ? (
          <button type="button" className={primaryBtn} onClick={onLaunch} disabled={busy !== null || !native} title={native ? undefined : desktopHint} data-action="launch">
            {launchLabel}
          </button>
        ) : (
          <button type="button" className={ghostBtn} onClick={onDownload} disabled={busy !== null} data-action="download">
            {t('cockpit.clientModal.download')}
          </button>
        )}
      </div>
    </div>
  );
}

export default function LaunchModal() {
  const store = useAppStore();
  const { t, brand } = useI18n();
  const [busy, setBusy] = useState<Record<string, Busy>>({});
  const [detecting, setDetecting] = useState(false);
  const native = NativeBridge.isNative();
  const plan = launchModalPlan(store.selectedPlanForLaunch, store.plans);
  const gatewayUrl = resolveGatewayUrl();
  // The badge says the address came from the service's portal; without one it would claim a sync that did not happen.
  const fromPortal = store.brandSettings?.gatewayFromPortal === true;

  const run = async (id: string, kind: Exclude<Busy, null>, work: () => Promise<void>) => {
    setBusy((b) => ({ ...b, [id]: kind }));
    try {
      await work();
    } finally {
      setBusy((b) => ({ ...b, [id]: null }));
    }
  };

  const pick = (card: ClientCard) =>
    run(card.id, 'path', async () => {
      if (await store.pickAndSetClientPath(card.id, card.name)) {
        store.showToast(t('cockpit.clientModal.pickedTitle'), t('cockpit.clientModal.pickedMessage', { name: card.name }), 'success', card.id);
      }
    });
  const capture = (card: ClientCard) =>
    run(card.id, 'path', async () => {
      if (await store.scanAndAttachRunningClient(card.id)) {
        store.showToast(t('cockpit.clientModal.capturedTitle'), t('cockpit.clientModal.capturedMessage', { name: card.name }), 'success', card.id);
      } else {
        store.showToast(t('cockpit.clientModal.captureMissTitle'), t('cockpit.clientModal.captureMissMessage', { name: card.name }), 'info', card.id);
      }
    });
  const launch = (card: ClientCard) =>
    run(card.id, 'launch', () => store.launchClientFromPlan(card.id, plan?.id ?? 'default', gatewayUrl));
  const redetect = async () => {
    setDetecting(true);
    try {
      await store.refreshClientsDetection();
    } finally {
      setDetecting(false);
    }
  };

  return (
    <ModalShell onClose={store.closeLaunchModal} label={t('cockpit.clientModal.title')}>
      <div className="flex items-start justify-between gap-3 border-b border-border px-5 pb-3 pt-4">
        <div className="min-w-0">
          <div className="flex flex-wrap items-center gap-2">
            <h2 className="text-base font-bold text-slate-900 dark:text-white">{t('cockpit.clientModal.title')}</h2>
            <span className="max-w-[260px] truncate rounded-full bg-violet-100 px-2 py-0.5 text-[11px] font-semibold text-violet-700 dark:bg-violet-500/15 dark:text-violet-300">
              {plan ? t('cockpit.clientModal.usingPlan', { plan: plan.planName }) : t('cockpit.clientModal.noPlan')}
            </span>
            {!native && (
              <span className="rounded-full bg-amber-100 px-2 py-0.5 text-[11px] font-semibold text-amber-700 dark:bg-amber-500/15 dark:text-amber-300">
                {t('cockpit.clientModal.sampleBadge')}
              </span>
            )}
          </div>
          <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{t('cockpit.clientModal.subtitle')}</p>
        </div>
        <CloseButton onClick={store.closeLaunchModal} label={t('cockpit.clientModal.close')} />
      </div>

      <div className="min-h-0 flex-1 overflow-y-auto px-5 py-3">
        <div className="mb-2 flex flex-wrap items-center justify-between gap-2 rounded-lg border border-violet-200 bg-violet-50/70 px-3 py-2 text-xs text-violet-800 dark:border-violet-500/30 dark:bg-violet-500/10 dark:text-violet-200">
          <span className="flex items-center gap-1.5">
            <KeyRound className="h-3.5 w-3.5" />
            {t('cockpit.clientModal.thirdPartyBanner')}
          </span>
          <button
            type="button"
            className="font-semibold underline-offset-2 hover:underline"
            onClick={() => {
              store.closeLaunchModal();
              store.openApiKeyModal(plan);
            }}
          >
            {t('cockpit.clientModal.viewKeyLink')}
          </button>
        </div>
        <div className="mb-3 flex min-w-0 items-center gap-2 text-xs text-slate-500 dark:text-slate-400">
          <Radar className="h-3.5 w-3.5 shrink-0 text-emerald-500" />
          <span className="shrink-0">{t('cockpit.clientModal.gatewayLine')}</span>
          <span className="min-w-0 truncate font-mono text-slate-700 dark:text-slate-200" data-gateway>
            {gatewayUrl}
          </span>
          {fromPortal && (
            <span className="shrink-0 rounded bg-emerald-100 px-1.5 py-0.5 text-[10px] font-semibold text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-300">
              {t('cockpit.clientModal.gatewayReady')}
            </span>
          )}
        </div>
        {!native && (
          <p className="mb-3 rounded-lg border border-amber-200 bg-amber-50 px-3 py-2 text-xs text-amber-800 dark:border-amber-500/30 dark:bg-amber-500/10 dark:text-amber-200">
            {t('cockpit.clientModal.desktopOnlyHint', { brand })}
          </p>
        )}
        <div className="grid grid-cols-2 gap-3">
          {store.clients.map((card) => (
            <ClientCardView
              key={card.id}
              card={card}
              planId={plan?.id ?? null}
              busy={busy[card.id] ?? null}
              native={native}
              onLaunch={() => void launch(card)}
              onPick={() => void pick(card)}
              onCapture={() => void capture(card)}
              onDownload={() => void store.downloadClient(card.id)}
            />
          ))}
        </div>
      </div>

      <div className="flex items-center justify-between gap-3 border-t border-border px-5 py-3 text-[11px] text-slate-500 dark:text-slate-400">
        <span className="min-w-0 truncate">{t('cockpit.clientModal.footer', { brand })}</span>
        <button type="button" className={ghostBtn} onClick={() => void redetect()} disabled={detecting}>
          {detecting ? t('cockpit.clientModal.redetecting') : t('cockpit.clientModal.redetect')}
        </button>
      </div>
    </ModalShell>
  );
}
