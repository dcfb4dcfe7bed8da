// The support modal: live-chat card (when configured), contact entries with QR codes, and the FAQ.
import { useEffect, useState } from 'react';
import { Check, ChevronDown, Copy, ExternalLink, Headset, Lock, MessageCircle, QrCode, X } from 'lucide-react';
import { NativeBridge } from '../../bridge/native';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import { brandOf, linkTarget, liveChatAvailable, supportEntries } from './support';

const FAQ = ['quota_refresh', 'cursor_401', 'redeem_code'] as const;

export function SupportModal() {
  const store = useAppStore();
  const { t } = useI18n();
  const portal = store.brandSettings;
  const brand = brandOf(portal);
  const tr = (k: string, p?: Record<string, string | number>) => t(`cockpit.support.${k}`, { brand, ...(p ?? {}) });
  const entries = supportEntries(portal, (k, p) => t(k, { brand, ...(p ?? {}) }));
  const live = liveChatAvailable(portal);
  const [selected, setSelected] = useState(0);
  const [copied, setCopied] = useState(false);
  const [openFaq, setOpenFaq] = useState<string | null>(null);
  const open = store.isContactModalOpen;

  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  if (!open) return null;
  const entry = entries.length ? entries[Math.min(selected, entries.length - 1)]! : null;
  const close = () => store.setIsContactModalOpen(false);
  const cols = entries.length >= 5 ? 'grid-cols-5' : entries.length === 4 ? 'grid-cols-4' : entries.length === 3 ? 'grid-cols-3' : 'grid-cols-2';

  const copy = async () => {
    if (!entry) return;
    if (await NativeBridge.copyToClipboard(entry.number)) {
      setCopied(true);
      store.showToast(tr('copyToast'), entry.number, 'success');
    }
  };

  return (
    <div className="fixed inset-0 z-[65] flex items-center justify-center bg-slate-900/55 p-6 backdrop-blur-sm" data-testid="support-modal" onClick={close}>
      <div className={`flex max-h-full w-full ${live ? 'max-w-4xl' : 'max-w-xl'} flex-col overflow-hidden rounded-2xl border border-border bg-card shadow-2xl`} onClick={(e) => e.stopPropagation()}>
        <div className="flex items-start justify-between gap-3 border-b border-border px-6 py-4">
          <div className="flex items-center gap-3">
            <div className="flex h-10 w-10 items-center justify-center rounded-xl bg-violet-600 text-white shadow-lg shadow-violet-500/30">
              <Headset className="h-5 w-5" />
            </div>
            <div>
              <div className="flex items-center gap-2 text-base font-bold text-slate-900 dark:text-white">
                {tr('title')}
              </div>
              <div className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">{tr('serviceBanner')}</div>
            </div>
          </div>
          <button type="button" aria-label={tr('done')} onClick={close} className="flex h-8 w-8 items-center justify-center rounded-lg text-slate-400 hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-800">
            <X className="h-4 w-4" />
          </button>
        </div>

        <div className={`min-h-0 flex-1 overflow-y-auto p-6 ${live ? 'grid grid-cols-[minmax(0,1fr)_minmax(0,1.3fr)] gap-5' : ''}`}>
          {live && (
            <div className="flex flex-col rounded-2xl bg-gradient-to-br from-violet-600 to-indigo-600 p-5 text-white shadow-lg" data-testid="support-live">
              <div className="flex items-center justify-between">
                <span className="text-sm font-bold">{tr('liveTitle')}</span>
                <span className="rounded-full bg-white/20 px-2 py-0.5 text-[10px] font-semibold">{tr('liveFast')}</span>
              </div>
              <p className="mt-2 text-xs leading-relaxed text-white/80">{tr('liveDesc')}</p>
              <div className="mt-3 flex flex-wrap gap-1.5">
                {['liveTag1', 'liveTag2', 'liveTag3', 'liveTag4'].map((k) => (
                  <span key={k} className="rounded-md bg-white/15 px-2 py-0.5 text-[10px]">
                    {tr(k)}
                  </span>
                ))}
              </div>
              <div className="flex-1" />
              <button
                type="button"
                data-testid="support-live-start"
                onClick={() => {
                  close();
                  store.setActiveTab('support-chat');
                }}
                className="mt-4 inline-flex items-center justify-center gap-1.5 rounded-xl bg-white px-4 py-2.5 text-sm font-bold text-violet-700 shadow hover:bg-violet-50"
              >
                <MessageCircle className="h-4 w-4" />
                {/* the icon stands for the text's leading emoji, which many Linux font sets lack */}
                {tr('liveStart').replace(/^💬\s*/u, '')}
              </button>
              <div className="mt-2 text-center text-[10px] text-white/70">{tr('liveFoot')}</div>
            </div>
          )}

          <div className="min-w-0">
            {entry === null ? (
              <p className="rounded-2xl border border-dashed border-border p-4 text-center text-xs text-slate-500 dark:text-slate-400" data-testid="support-none">
                {tr('noContacts')}
              </p>
            ) : (
              <>
              <div className={`grid ${cols} gap-1 rounded-xl bg-slate-100 p-1 dark:bg-slate-800/70`} role="tablist">
                {entries.map((e, i) => (
                  <button
                    key={e.key}
                    type="button"
                    role="tab"
                    aria-selected={i === selected}
                    onClick={() => {
                      setSelected(i);
                      setCopied(false);
                    }}
                    className={`truncate rounded-lg px-2 py-1.5 text-[11px] font-medium transition ${
                      i === selected ? 'bg-white text-violet-700 shadow-sm dark:bg-slate-900 dark:text-violet-300' : 'text-slate-500 hover:text-slate-800 dark:text-slate-400 dark:hover:text-slate-100'
                    }`}
                  >
                    {tr(e.tabKey)}
                  </button>
                ))}
              </div>
              <div className="mt-3 flex gap-4 rounded-2xl border border-border p-4" data-testid="support-entry">
                <div className="flex w-28 shrink-0 flex-col items-center">
                  {entry.qr ? (
                    <img src={entry.qr} alt="" className="h-28 w-28 rounded-lg border border-border bg-white object-contain p-1" />
                  ) : (
                    <div className="flex h-28 w-28 items-center justify-center rounded-lg border border-dashed border-border text-slate-300 dark:text-slate-600">
                      <QrCode className="h-10 w-10" />
                    </div>
                  )}
                  <span className="mt-1.5 text-[10px] text-slate-400">{tr('scan')}</span>
                </div>
                <div className="min-w-0 flex-1">
                  <div className="flex flex-wrap items-center gap-1.5">
                    <span className="text-sm font-bold text-slate-900 dark:text-white">{entry.title}</span>
                    <span className="rounded-md bg-violet-50 px-1.5 py-0.5 text-[10px] font-semibold text-violet-600 dark:bg-violet-500/10 dark:text-violet-300">{tr(entry.tagKey)}</span>
                  </div>
                  <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">{entry.subtitle}</p>
                  <div className="mt-3 flex items-center gap-2 rounded-lg bg-slate-50 px-2.5 py-2 text-xs dark:bg-slate-900/60">
                    <span className="text-slate-400">{tr('account')}</span>
                    <span className="min-w-0 flex-1 truncate font-mono font-semibold text-slate-800 dark:text-slate-100" data-testid="support-number">
                      {entry.number}
                    </span>
                    {entry.number ? (
<button type="button" onClick={() => void copy()} className="inline-flex shrink-0 items-center gap-1 rounded-md bg-white px-2 py-1 text-[11px] font-medium text-slate-600 shadow-sm hover:text-violet-600 dark:bg-slate-800 dark:text-slate-300">
                      {copied ? <Check className="h-3 w-3 text-emerald-500" /> : <Copy className="h-3 w-3" />}
                      {copied ? tr('copied') : tr('copy')}
                    </button>
                    ) : null}
                    {entry.link && (
                      <button type="button" onClick={() => void NativeBridge.openExternalUrl(linkTarget(entry.link))} className="inline-flex shrink-0 items-center gap-1 rounded-md bg-violet-600 px-2 py-1 text-[11px] font-medium text-white hover:bg-violet-500">
                        <ExternalLink className="h-3 w-3" />
                        {tr('go')}
                      </button>
                    )}
                  </div>
                </div>
              </div>
              </>
            )}

            <div className="mt-4">
              <div className="flex items-center justify-between text-xs">
                <span className="font-semibold text-slate-700 dark:text-slate-200">{tr('faqTitle')}</span>
                <span className="text-[11px] text-slate-400">{tr('faqHint')}</span>
              </div>
              <div className="mt-2 divide-y divide-border rounded-xl border border-border">
                {FAQ.map((id, i) => {
                  const isOpen = openFaq === id;
                  return (
                    <div key={id}>
                      <button type="button" aria-expanded={isOpen} onClick={() => setOpenFaq(isOpen ? null : id)} className="flex w-full items-center justify-between gap-2 px-3 py-2.5 text-left text-xs font-medium text-slate-700 dark:text-slate-200">
                        {tr(`faq${i + 1}Q`)}
                        <ChevronDown className={`h-3.5 w-3.5 shrink-0 text-slate-400 transition ${isOpen ? 'rotate-180' : ''}`} />
                      </button>
                      {isOpen && <p className="px-3 pb-3 text-xs leading-relaxed text-slate-500 dark:text-slate-400">{tr(`faq${i + 1}A`)}</p>}
                    </div>
                  );
                })}
              </div>
            </div>
          </div>
        </div>

        <div className="flex items-center justify-between border-t border-border px-6 py-3">
          <span className="inline-flex items-center gap-1 text-[11px] text-slate-400">
            <Lock className="h-3 w-3" />
            {tr('footer')}
          </span>
          <button type="button" onClick={close} className="rounded-xl bg-slate-900 px-5 py-2 text-sm font-semibold text-white hover:bg-violet-600 dark:bg-violet-600 dark:hover:bg-violet-500">
            {tr('done')}
          </button>
        </div>
      </div>
    </div>
  );
}
