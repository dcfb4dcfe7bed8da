// The image-plan guide: mount the image skill per client, the SKILL.md text for other clients, and
// the API samples. Its texts follow the chosen language; the pricing line uses the plan's own points
// per image.
import { useEffect, useMemo, useState } from 'react';
import { Check, Copy, ImagePlus, RotateCcw, Rocket } from 'lucide-react';
import type { Plan } from '../../api/records';
import { NativeBridge } from '../../bridge/native';
import { brand } from '../../i18n/brand';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import type { ClientCard } from '../../store/types';
import { ClientIcon } from './ClientIcon';
import { CloseButton, ModalShell } from './LaunchModal';
import { defaultTextModel } from './launchView';
import { closeImageGuide } from './overlayState';
import { curlSample, KEY_PLACEHOLDER, powershellSample, pythonSample, skillMarkdown } from './skillDoc';

type Tab = 'clients' | 'markdown' | 'api';

const btn =
  'inline-flex shrink-0 items-center justify-center gap-1 rounded-lg px-2.5 py-1.5 text-xs font-semibold transition disabled:cursor-not-allowed disabled:opacity-50';
const primaryBtn = `${btn} bg-gradient-to-r from-violet-600 to-purple-600 text-white shadow-sm shadow-violet-500/30 hover:brightness-110`;
const ghostBtn = `${btn} border border-border bg-white text-slate-700 hover:bg-slate-50 dark:bg-slate-900 dark:text-slate-200 dark:hover:bg-slate-800`;

function useCopied(): [string | null, (id: string, text: string) => void] {
  const [copied, setCopied] = useState<string | null>(null);
  const copy = (id: string, text: string) => {
    void NativeBridge.copyToClipboard(text).then((ok) => {
      if (!ok) return;
      setCopied(id);
      setTimeout(() => setCopied((c) => (c === id ? null : c)), 2000);
    });
  };
  return [copied, copy];
}

/** The guide's texts in the chosen language. */
function useGuideText() {
  const { t } = useI18n();
  return (key: string, params?: Record<string, string | number>) => t(`cockpit.imageGuideText.${key}`, params);
}

/** Points one image costs on this plan (the service's per-request figure), at least 1. */
export function pointsPerImage(plan: Pick<Plan, 'perRequestCredits'>): number {
  const n = Number(plan.perRequestCredits);
  return Number.isFinite(n) && n > 0 ? n : 1;
}

function CodeBlock({ id, title, text, copied, onCopy }: { id: string; title: string; text: string; copied: boolean; onCopy: (id: string, text: string) => void }) {
  const g = useGuideText();
  return (
    <div className="overflow-hidden rounded-lg border border-border">
      <div className="flex items-center justify-between bg-slate-100 px-3 py-1.5 text-[11px] font-semibold text-slate-600 dark:bg-slate-800 dark:text-slate-300">
        <span>{title}</span>
        <button type="button" className="inline-flex items-center gap-1 text-violet-600 dark:text-violet-300" onClick={() => onCopy(id, text)}>
          {copied ? <Check className="h-3 w-3" /> : <Copy className="h-3 w-3" />}
          {copied ? g('copied') : g('copy')}
        </button>
      </div>
      <pre className="max-h-48 overflow-auto whitespace-pre-wrap break-all bg-slate-950 p-3 font-mono text-[11px] leading-relaxed text-slate-100 select-text">{text}</pre>
    </div>
  );
}

export default function ImageGuide({ plan }: { plan: Plan }) {
  const store = useAppStore();
  const g = useGuideText();
  const native = NativeBridge.isNative();
  const [tab, setTab] = useState<Tab>('clients');
  const [mounted, setMounted] = useState<Record<string, boolean>>({});
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const [copied, copy] = useCopied();
  const apiKey = plan.apiKey || KEY_PLACEHOLDER;
  const gateway = brand.client.defaultGatewayUrl;
  const textModel = defaultTextModel(plan, store.plans);
  const { locale } = useI18n();
  const points = pointsPerImage(plan);
  const skillText = useMemo(() => skillMarkdown(gateway, apiKey, locale, points), [gateway, apiKey, locale, points]);

  useEffect(() => {
    let live = true;
    void Promise.all(
      store.clients.map(async (c) => [c.id, await NativeBridge.checkImageSkillStatus(c.id).catch(() => false)] as const),
    ).then((answers) => live && setMounted(Object.fromEntries(answers)));
    return () => {
      live = false;
    };
    // the answers are asked once, when the guide opens
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const withBusy = async (card: ClientCard, work: () => Promise<void>) => {
    setBusy((b) => ({ ...b, [card.id]: true }));
    try {
      await work();
    } finally {
      setBusy((b) => ({ ...b, [card.id]: false }));
    }
  };

  const inject = (card: ClientCard) =>
    withBusy(card, async () => {
      const r = await NativeBridge.injectImageSkill(card.id, gateway, apiKey, textModel || null);
      if (r.success) {
        setMounted((m) => ({ ...m, [card.id]: true }));
        store.showToast('⚡', g('injected', { name: card.name }), 'success', card.id);
      } else {
        store.showToast('❌', r.message || g('injectFailed'), 'error', card.id);
      }
    });

  const restore = (card: ClientCard) =>
    withBusy(card, async () => {
      const r = await NativeBridge.restoreImageSkill(card.id);
      if (r.success) {
        setMounted((m) => ({ ...m, [card.id]: false }));
        store.showToast('🔄', g('restored', { name: card.name }), 'info', card.id);
      } else {
        store.showToast('❌', r.message || g('restoreFailed'), 'error', card.id);
      }
    });

  const tabs: Array<[Tab, string]> = [
    ['clients', g('tabClients')],
    ['markdown', g('tabMarkdown')],
    ['api', g('tabApi')],
  ];

  return (
    <ModalShell onClose={closeImageGuide} label={g('title')} width="max-w-[820px]">
      <div className="border-b border-border px-5 pb-3 pt-4">
        <div className="flex items-start justify-between gap-3">
          <div className="min-w-0">
            <div className="flex flex-wrap items-center gap-2">
              <ImagePlus className="h-5 w-5 text-violet-500" />
              <h2 className="text-base font-bold text-slate-900 dark:text-white">{g('title')}</h2>
              <span className="rounded-full bg-fuchsia-100 px-2 py-0.5 text-[11px] font-semibold text-fuchsia-700 dark:bg-fuchsia-500/15 dark:text-fuchsia-300">GPT Image 2.5</span>
            </div>
            <p className="mt-1 truncate text-xs text-slate-500 dark:text-slate-400">{plan.planName} · {g('subtitle')}</p>
          </div>
          <CloseButton onClick={closeImageGuide} label={g('close')} />
        </div>
        <div className="mt-3 flex items-center gap-2 rounded-lg border border-border bg-slate-50 px-3 py-2 dark:bg-slate-900/60">
          <span className="shrink-0 text-xs font-semibold text-slate-700 dark:text-slate-200">{g('keyLabel')}</span>
          <span className="shrink-0 rounded bg-emerald-100 px-1.5 py-0.5 text-[10px] font-semibold text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-300">{g('noWindow')}</span>
          <code className="min-w-0 flex-1 truncate font-mono text-xs text-slate-600 select-text dark:text-slate-300">{apiKey}</code>
          <button type="button" className={ghostBtn} onClick={() => copy('key', apiKey)}>
            {copied === 'key' ? g('copied') : g('copyKey')}
          </button>
        </div>
        <div className="mt-3 flex gap-1" role="tablist">
          {tabs.map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              onClick={() => setTab(id)}
              className={`rounded-lg px-3 py-1.5 text-xs font-semibold transition ${
                tab === id ? 'bg-violet-600 text-white' : 'text-slate-600 hover:bg-slate-100 dark:text-slate-300 dark:hover:bg-slate-800'
              }`}
            >
              {label}
            </button>
          ))}
        </div>
      </div>

      <div className="min-h-0 flex-1 overflow-y-auto px-5 py-3 text-xs text-slate-600 dark:text-slate-300">
        {tab === 'clients' && (
          <div className="space-y-2">
            <p className="rounded-lg border border-violet-200 bg-violet-50/70 px-3 py-2 text-violet-800 dark:border-violet-500/30 dark:bg-violet-500/10 dark:text-violet-200">
              {g('howTo')}
              {!native && g('browserNote', { brand: brand.brandName })}
            </p>
            {store.clients.map((card) => {
              const isMounted = Boolean(mounted[card.id]);
              const isBusy = Boolean(busy[card.id]);
              return (
                <div key={card.id} data-client={card.id} className="flex items-center gap-3 rounded-xl border border-border bg-slate-50/60 p-2.5 dark:bg-slate-900/40">
                  <ClientIcon id={card.id} size={34} />
                  <div className="min-w-0 flex-1">
                    <div className="flex flex-wrap items-center gap-1 text-sm font-bold text-slate-900 dark:text-white">
                      {card.name}
                      <span className={`text-[11px] font-medium ${card.installed ? 'text-emerald-600 dark:text-emerald-400' : 'text-slate-400'}`}>
                        {card.installed ? g('installed') : g('notDetected')}
                      </span>
                      {isMounted && <span className="text-[11px] font-medium text-fuchsia-600 dark:text-fuchsia-400">{g('skillReady')}</span>}
                    </div>
                    <p className="truncate text-[11px] text-slate-500 dark:text-slate-400">
                      {card.id === 'codex' ? g('codexDesc') : g('otherDesc', { name: card.name })}
                    </p>
                  </div>
                  {isMounted && (
                    <button type="button" className={ghostBtn} title={g('restoreTooltip')} disabled={isBusy || !native} onClick={() => void restore(card)}>
                      <RotateCcw className="h-3 w-3" />
                      {g('restore')}
                    </button>
                  )}
                  <button type="button" className={primaryBtn} disabled={isBusy || !native} onClick={() => void inject(card)}>
                    {native ? (isMounted ? g('reinject') : g('inject')) : g('needsDesktop')}
                  </button>
                  {card.installed && (
                    <button type="button" className={ghostBtn} title={g('launch', { name: card.name })} aria-label={g('launch', { name: card.name })} disabled={isBusy || !native} onClick={() => void withBusy(card, () => store.launchClient(card.id))}>
                      <Rocket className="h-3.5 w-3.5" />
                    </button>
                  )}
                </div>
              );
            })}
          </div>
        )}
        {tab === 'markdown' && (
          <div className="space-y-2">
            <p>{g('markdownHowTo')}</p>
            <div className="flex justify-end">
              <button type="button" className={primaryBtn} onClick={() => copy('skill', skillText)}>
                {copied === 'skill' ? g('skillCopied') : g('copySkill')}
              </button>
            </div>
            <pre className="max-h-72 overflow-auto whitespace-pre-wrap break-all rounded-lg bg-slate-950 p-3 font-mono text-[11px] leading-relaxed text-slate-100 select-text" data-skill>
              {skillText}
            </pre>
          </div>
        )}
        {tab === 'api' && (
          <div className="space-y-3">
            <p className="rounded-lg border border-border bg-slate-50 px-3 py-2 dark:bg-slate-900/60">
              <b>{g('pricingLead')}</b>
              {g('pricingPer')}
              <b className="text-violet-600 dark:text-violet-300" data-testid="points-per-image">
                {g('pointsPerImage', { points: pointsPerImage(plan) })}
              </b>
              {plan.creditsQuota
                ? g('pricingTotal', {
                    quota: plan.creditsQuota.toLocaleString('en-US'),
                    images: Math.floor(plan.creditsQuota / pointsPerImage(plan)).toLocaleString('en-US'),
                  })
                : ''}
              {plan.expireTimeFormatted ? g('validUntil', { date: plan.expireTimeFormatted }) : ''}
            </p>
            <CodeBlock id="ps" title="Windows PowerShell" text={powershellSample(gateway, apiKey, locale)} copied={copied === 'ps'} onCopy={copy} />
            <CodeBlock id="curl" title="cURL" text={curlSample(gateway, apiKey, locale)} copied={copied === 'curl'} onCopy={copy} />
            <CodeBlock id="py" title="Python" text={pythonSample(gateway, apiKey, locale)} copied={copied === 'py'} onCopy={copy} />
          </div>
        )}
      </div>

      <div className="flex items-center justify-between gap-3 border-t border-border px-5 py-3 text-[11px] text-slate-500 dark:text-slate-400">
        <span className="min-w-0 truncate">{g('footer')}</span>
        <button type="button" className={primaryBtn} onClick={closeImageGuide}>
          {g('gotIt')}
        </button>
      </div>
    </ModalShell>
  );
}
