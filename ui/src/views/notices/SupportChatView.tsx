// The support chat (tab "support-chat"): the live-chat page in a frame, with the community side panel.
import { useEffect, useState } from 'react';
import { ArrowLeft, Check, Copy, Mail, MessageCircle, PanelRightClose, PanelRightOpen, RotateCw, Send, Users } from 'lucide-react';
import type { PortalContact } from '../../api/types';
import { NativeBridge } from '../../bridge/native';
import { useAppStore } from '../../store/context';
import { getLastMainTab } from '../frame/navigation';
import { useI18n } from '../useI18n';
import { chatBaseUrl, chatFrameUrl } from './support';

interface SideEntry {
  id: string;
  titleKey: string;
  sub: string;
  value: string;
  icon: typeof Users;
}

export default function SupportChatView() {
  const store = useAppStore();
  const { t } = useI18n();
  const portal = store.brandSettings;
  const brand = portal?.brand_name?.trim() || 'Vornic AI';
  const tr = (k: string, p?: Record<string, string | number>) => t(`cockpit.supportChat.${k}`, { brand, ...(p ?? {}) });
  const [frameKey, setFrameKey] = useState(0);
  const [spinning, setSpinning] = useState(false);
  const [panelOpen, setPanelOpen] = useState(true);
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const src = chatFrameUrl(chatBaseUrl(portal), store.user.isLoggedIn ? store.user.id : null);

  useEffect(() => {
    if (!spinning) return undefined;
    const timer = setTimeout(() => setSpinning(false), 800);
    return () => clearTimeout(timer);
  }, [spinning]);
  useEffect(() => {
    if (!copiedId) return undefined;
    const timer = setTimeout(() => setCopiedId(null), 2000);
    return () => clearTimeout(timer);
  }, [copiedId]);

  const c = portal?.contacts ?? {};
  const shown = (e: PortalContact | undefined) => e?.enabled !== false && typeof e?.number === 'string' && e.number.trim() !== '';
  const entries: SideEntry[] = [];
  if (shown(c.qq_group)) entries.push({ id: 'qq', titleKey: 'qq', sub: c.qq_group!.tip || tr('qqSub'), value: c.qq_group!.number!.trim(), icon: Users });
  if (shown(c.telegram)) entries.push({ id: 'tg', titleKey: 'telegram', sub: c.telegram!.tip || tr('telegramSub'), value: c.telegram!.number!.trim(), icon: Send });
  if (shown(c.telegram_group)) entries.push({ id: 'tgg', titleKey: 'telegramGroup', sub: c.telegram_group!.tip || tr('telegramGroupSub'), value: c.telegram_group!.number!.trim(), icon: MessageCircle });
  if (typeof c.email === 'string' && c.email.trim()) entries.push({ id: 'mail', titleKey: 'email', sub: tr('emailSub'), value: c.email.trim(), icon: Mail });

  const copy = async (e: SideEntry) => {
    if (await NativeBridge.copyToClipboard(e.value)) {
      setCopiedId(e.id);
      store.showToast(tr('copiedToast'), e.value, 'success');
    }
  };

  return (
    <div className="flex h-full min-h-[480px] w-full flex-col overflow-hidden rounded-2xl border border-border bg-card shadow-sm" data-testid="support-chat">
      <div className="flex items-center justify-between gap-3 border-b border-border px-4 py-2.5">
        <div className="flex min-w-0 items-center gap-3">
          <button type="button" onClick={() => store.setActiveTab(getLastMainTab())} className="inline-flex items-center gap-1 rounded-lg px-2 py-1.5 text-xs font-medium text-slate-500 hover:bg-slate-100 hover:text-slate-800 dark:hover:bg-slate-800 dark:hover:text-slate-100">
            <ArrowLeft className="h-4 w-4" />
            {tr('back')}
          </button>
          <span className="truncate text-sm font-bold text-slate-900 dark:text-white">{tr('title')}</span>
        </div>
        <div className="flex items-center gap-1.5">
          {entries.length > 0 && (
            <button type="button" title={tr('toggleTooltip')} onClick={() => setPanelOpen((v) => !v)} className="inline-flex items-center gap-1 rounded-lg border border-border px-2.5 py-1.5 text-xs font-medium text-slate-600 hover:text-violet-600 dark:text-slate-300">
              {panelOpen ? <PanelRightClose className="h-3.5 w-3.5" /> : <PanelRightOpen className="h-3.5 w-3.5" />}
              {panelOpen ? tr('hideCommunity') : tr('showCommunity')}
            </button>
          )}
          <button
            type="button"
            title={tr('reloadTooltip')}
            aria-label={tr('reloadTooltip')}
            onClick={() => {
              setFrameKey((k) => k + 1);
              setSpinning(true);
            }}
            className="flex h-8 w-8 items-center justify-center rounded-lg border border-border text-slate-500 hover:text-violet-600"
          >
            <RotateCw className={`h-3.5 w-3.5 ${spinning ? 'animate-spin' : ''}`} />
          </button>
        </div>
      </div>
      <div className="flex min-h-0 flex-1">
        <iframe
          key={frameKey}
          src={src}
          title={tr('frameTitle')}
          data-testid="support-frame"
          allow="camera; microphone; clipboard-write; fullscreen"
          className="h-full min-w-0 flex-1 border-0 bg-white"
        />
        {panelOpen && entries.length > 0 && (
          <aside className="w-64 shrink-0 overflow-y-auto border-l border-border bg-slate-50/60 p-4 dark:bg-slate-900/40">
            <div className="text-xs font-bold text-slate-800 dark:text-slate-100">{tr('sideTitle')}</div>
            <p className="mt-1 text-[11px] leading-relaxed text-slate-500 dark:text-slate-400">{tr('sideDesc')}</p>
            <ul className="mt-3 space-y-2">
              {entries.map((e) => (
                <li key={e.id} className="rounded-xl border border-border bg-card p-3">
                  <div className="flex items-center gap-2">
                    <e.icon className="h-4 w-4 shrink-0 text-violet-500" />
                    <span className="truncate text-xs font-semibold text-slate-800 dark:text-slate-100">{tr(e.titleKey)}</span>
                  </div>
                  <div className="mt-0.5 truncate text-[11px] text-slate-400">{e.sub}</div>
                  <div className="mt-2 flex items-center gap-1.5">
                    <span className="min-w-0 flex-1 truncate font-mono text-[11px] text-slate-700 dark:text-slate-200">{e.value}</span>
                    <button type="button" title={tr('copyTooltip')} aria-label={tr('copyTooltip')} onClick={() => void copy(e)} className="flex h-6 w-6 shrink-0 items-center justify-center rounded-md text-slate-400 hover:bg-slate-100 hover:text-violet-600 dark:hover:bg-slate-800">
                      {copiedId === e.id ? <Check className="h-3.5 w-3.5 text-emerald-500" /> : <Copy className="h-3.5 w-3.5" />}
                    </button>
                  </div>
                </li>
              ))}
            </ul>
          </aside>
        )}
      </div>
      <div className="border-t border-border px-4 py-1.5 text-center text-[10px] text-slate-400">{tr('footer')}</div>
    </div>
  );
}
