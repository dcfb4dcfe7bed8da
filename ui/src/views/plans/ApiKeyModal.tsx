// The API key modal: the plan's key, the gateway base URLs and a configuration reference.
import { useEffect, useState } from 'react';
import { Copy, Eye, EyeOff, Loader2, RotateCcw, Server } from 'lucide-react';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import { apiKeyDaysLeft, shortKey } from './formulas';
import { gatewayBaseUrl, probeGateway, type ProbeResult } from './gatewayProbe';
import { Button, cx, Modal, useCopy } from './ui';

/** Shown in place of a key when the plan has none. */
export const KEY_PLACEHOLDER = 'sk-xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx';

function UrlBlock({ title, tag, url, note, copied, onCopy }: { title: string; tag: string; url: string; note: string; copied: boolean; onCopy: () => void }) {
  const { t } = useI18n();
  return (
    <div className="rounded-xl border border-border p-3">
      <div className="mb-1.5 flex items-center justify-between gap-2">
        <span className="text-xs font-semibold text-slate-700 dark:text-slate-200">{title}</span>
        <span className="rounded-md bg-sky-50 px-1.5 py-0.5 text-[10px] font-semibold text-sky-700 dark:bg-sky-500/10 dark:text-sky-300">{tag}</span>
      </div>
      <div className="flex items-center gap-2">
        <code className="min-w-0 flex-1 truncate rounded-md bg-slate-50 px-2 py-1.5 font-mono text-xs text-slate-800 dark:bg-slate-900 dark:text-slate-100">{url}</code>
        <Button small tone="ghost" onClick={onCopy}>
          <Copy className="h-3 w-3" />
          {copied ? t('cockpit.apiKeyModal.copied') : t('cockpit.apiKeyModal.copy')}
        </Button>
      </div>
      <p className="mt-1 break-all text-[11px] text-slate-400">{note}</p>
    </div>
  );
}

export function ApiKeyModal() {
  const store = useAppStore();
  const { t } = useI18n();
  const { copied, copy } = useCopy();
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [probe, setProbe] = useState<ProbeResult | null>(null);
  const plan = store.selectedPlanForApiKey ?? store.plans[0] ?? null;
  const planName = plan?.planName || t('cockpit.plans.title');
  const key = plan?.apiKey || KEY_PLACEHOLDER;
  const url = gatewayBaseUrl(store.brandSettings);
  const days = apiKeyDaysLeft(plan?.expireTimeFormatted);

  useEffect(() => {
    void store.fetchBrandSettings();
    // Once per opening.
  }, []);
  useEffect(() => {
    let live = true;
    setProbe(null);
    void probeGateway(url, plan?.apiKey ?? '').then((r) => {
      if (live) setProbe(r);
    });
    return () => {
      live = false;
    };
  }, [url, plan?.apiKey]);

  const reset = async () => {
    if (!plan) return;
    setBusy(true);
    try {
      await store.resetPlanApiKey(plan.id);
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal
      wide
      testId="api-key-modal"
      title={
        <span>
          {t('cockpit.apiKeyModal.title')} <span className="text-violet-600 dark:text-violet-300">· {planName}</span>
        </span>
      }
      subtitle={t('cockpit.apiKeyModal.subtitle')}
      onClose={() => store.closeApiKeyModal()}
      footer={
        <div className="flex w-full items-center justify-between gap-2">
          <span className="flex items-center gap-1.5 text-xs text-slate-500" data-testid="gateway-status">
            {probe === null ? (
              <>
                <Loader2 className="h-3.5 w-3.5 animate-spin" />
                {t('cockpit.apiKeyModal.gatewayChecking')}
              </>
            ) : (
              <>
                <span className={cx('h-2 w-2 rounded-full', probe.ok ? 'bg-emerald-500' : 'bg-rose-500')} />
                {probe.ok ? t('cockpit.apiKeyModal.gatewayReady', { ms: probe.ms }) : t('cockpit.apiKeyModal.gatewayDown')}
              </>
            )}
          </span>
          <Button onClick={() => store.closeApiKeyModal()}>{t('cockpit.apiKeyModal.done')}</Button>
        </div>
      }
    >
      <p className="mb-3 rounded-lg bg-violet-50 px-3 py-2 text-xs text-violet-800 dark:bg-violet-500/10 dark:text-violet-200">
        {t('cockpit.apiKeyModal.banner', {
          planName,
          expireTime: plan?.expireTimeFormatted ?? '',
          days: days ?? t('cockpit.apiKeyModal.daysUnknown'),
        })}
      </p>

      <div className="rounded-xl border border-violet-200 bg-gradient-to-br from-violet-50/80 to-white p-3 dark:border-violet-500/30 dark:from-violet-500/10 dark:to-transparent">
        <div className="mb-2 flex flex-wrap items-center justify-between gap-2">
          <span className="text-xs font-semibold text-slate-700 dark:text-slate-200">{t('cockpit.apiKeyModal.keyTitle')}</span>
          <div className="flex items-center gap-2">
            <span className="text-[10px] font-semibold text-emerald-600 dark:text-emerald-400">● {t('cockpit.apiKeyModal.oneKey')}</span>
            <Button small tone="ghost" title={t('cockpit.plansView.resetTooltip')} disabled={busy || !plan} onClick={() => void reset()}>
              {busy ? <Loader2 className="h-3 w-3 animate-spin" /> : <RotateCcw className="h-3 w-3" />}
              {t('cockpit.apiKeyModal.reset')}
            </Button>
          </div>
        </div>
        <div className="flex items-center gap-2">
          <input
            readOnly
            type={shown ? 'text' : 'password'}
            value={key}
            data-testid="api-key-value"
            className="min-w-0 flex-1 rounded-md border border-border bg-white px-2 py-1.5 font-mono text-xs text-slate-800 dark:bg-slate-900 dark:text-slate-100"
          />
          <Button small tone="ghost" title={shown ? t('cockpit.apiKeyModal.hide') : t('cockpit.apiKeyModal.show')} aria-label={shown ? t('cockpit.apiKeyModal.hide') : t('cockpit.apiKeyModal.show')} onClick={() => setShown((v) => !v)}>
            {shown ? <EyeOff className="h-3.5 w-3.5" /> : <Eye className="h-3.5 w-3.5" />}
          </Button>
          <Button small onClick={() => copy('key', key)}>
            <Copy className="h-3 w-3" />
            {copied === 'key' ? t('cockpit.apiKeyModal.copied') : t('cockpit.apiKeyModal.copyKey')}
          </Button>
        </div>
        <p className="mt-1.5 text-[11px] text-slate-500 dark:text-slate-400">{t('cockpit.apiKeyModal.keyDesc')}</p>
      </div>

      <div className="mt-3 grid gap-3">
        <UrlBlock
          title={t('cockpit.apiKeyModal.openaiTitle')}
          tag={t('cockpit.apiKeyModal.openaiTag')}
          url={url}
          note={t('cockpit.apiKeyModal.openaiRoute', { url })}
          copied={copied === 'openai'}
          onCopy={() => copy('openai', url)}
        />
        <UrlBlock
          title={t('cockpit.apiKeyModal.claudeTitle')}
          tag={t('cockpit.apiKeyModal.claudeTag')}
          url={url}
          note={t('cockpit.apiKeyModal.claudeRoute', { url })}
          copied={copied === 'claude'}
          onCopy={() => copy('claude', url)}
        />
      </div>

      <div className="mt-3 rounded-xl bg-slate-900 p-3 font-mono text-[11px] leading-relaxed text-slate-200">
        <p className="mb-1 flex items-center gap-1.5 font-sans text-xs font-semibold text-slate-300">
          <Server className="h-3.5 w-3.5" />
          {t('cockpit.apiKeyModal.reference')}
        </p>
        <p className="text-violet-300">Cursor / VSCode:</p>
        <p className="break-all">Base URL: {url}</p>
        <p>API Key: {shortKey(key)}</p>
        <p className="mt-1 text-violet-300">Claude Code CLI:</p>
        <p className="break-all">ANTHROPIC_BASE_URL: {url}</p>
        <p>ANTHROPIC_AUTH_TOKEN: {shortKey(key)}</p>
      </div>
    </Modal>
  );
}
