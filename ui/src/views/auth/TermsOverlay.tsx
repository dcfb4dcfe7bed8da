// The agreement and privacy overlay of the sign-in modal.
import { ExternalLink, X } from 'lucide-react';
import { LOCALES, setLocale } from '../../i18n';
import { NativeBridge } from '../../bridge/native';
import { useAppStore } from '../../store/context';
import { useI18n } from '../useI18n';
import { fallbackLegalUrl, LEGAL_TITLE_SUFFIX, legalText } from './legal';

export type LegalDoc = 'terms' | 'privacy';

export function TermsOverlay({ doc, onSelect, onClose }: { doc: LegalDoc; onSelect: (d: LegalDoc) => void; onClose: () => void }) {
  const { locale } = useI18n();
  const { brandSettings } = useAppStore();
  const brandName = brandSettings?.brand_name || 'Vornic AI';
  const company = brandSettings?.company_name || 'Vornic AI Cloud';
  const text = legalText(locale, doc, brandName, company);
  const fixed = LEGAL_TITLE_SUFFIX[locale];
  const url = (doc === 'terms' ? brandSettings?.terms_url : brandSettings?.privacy_url) || fallbackLegalUrl(brandName, doc);

  const tab = (d: LegalDoc) => (
    <button
      type="button"
      role="tab"
      aria-selected={doc === d}
      onClick={() => onSelect(d)}
      className={`rounded-lg px-3 py-1.5 text-xs font-semibold transition ${
        doc === d ? 'bg-violet-600 text-white' : 'text-slate-500 hover:bg-slate-100 dark:text-slate-400 dark:hover:bg-slate-800'
      }`}
    >
      {legalText(locale, d, brandName, company).title}
    </button>
  );

  return (
    <div data-testid="terms-overlay" className="absolute inset-0 z-10 flex flex-col rounded-2xl bg-card p-5">
      <div className="flex items-center justify-between gap-2">
        <h3 className="min-w-0 flex-1 text-sm font-bold leading-snug text-slate-900 dark:text-white">{text.title}</h3>
        <div className="flex shrink-0 items-center gap-1">
          {LOCALES.map((l) => (
            <button
              key={l.code}
              type="button"
              onClick={() => setLocale(l.code)}
              className={`h-6 min-w-6 rounded px-1 text-[11px] font-semibold ${
                l.code === locale ? 'bg-violet-100 text-violet-700 dark:bg-violet-500/20 dark:text-violet-300' : 'text-slate-500 hover:bg-slate-100 dark:hover:bg-slate-800'
              }`}
            >
              {l.short}
            </button>
          ))}
          <button
            type="button"
            onClick={() => void NativeBridge.openExternalUrl(url)}
            className="ml-1 flex h-6 items-center gap-1 rounded px-1.5 text-[11px] text-slate-500 hover:bg-slate-100 dark:hover:bg-slate-800"
          >
            <ExternalLink className="h-3 w-3" />
            {fixed.web}
          </button>
          <button type="button" onClick={onClose} aria-label={fixed.close} className="rounded p-1 text-slate-400 hover:bg-slate-100 dark:hover:bg-slate-800">
            <X className="h-4 w-4" />
          </button>
        </div>
      </div>
      <div role="tablist" className="mt-3 flex gap-1">
        {tab('terms')}
        {tab('privacy')}
      </div>
      <div className="mt-3 min-h-0 flex-1 space-y-3 overflow-y-auto pr-1 text-xs leading-relaxed text-slate-600 select-text dark:text-slate-300">
        <p>{text.intro}</p>
        {text.sections.map((s) => (
          <section key={s.heading}>
            <h4 className="mb-1 font-semibold text-slate-800 dark:text-slate-100">{s.heading}</h4>
            <p>{s.body}</p>
          </section>
        ))}
      </div>
      <button type="button" onClick={onClose} className="mt-4 h-9 rounded-xl bg-violet-600 text-sm font-semibold text-white hover:bg-violet-500">
        {fixed.close}
      </button>
    </div>
  );
}
