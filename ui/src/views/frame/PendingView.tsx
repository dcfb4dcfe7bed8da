// The panel a tab shows while its view is not part of this build yet, and the sign-in prompt.
import { Construction, LogIn, Sparkles, Zap } from 'lucide-react';
import { useAppStore } from '../../store/context';
import type { MainTab } from '../../store/types';
import { brand } from '../../i18n/brand';
import { BrandMark } from '../Logo';
import { useI18n } from '../useI18n';

function SignInPrompt() {
  const { t, locale } = useI18n();
  const { setActiveModal } = useAppStore();
  const clients = ['Codex', 'Claude', 'OpenCode', 'Hermes', 'OpenClaw'];
  return (
    <div className="relative mx-auto mt-6 w-full max-w-xl overflow-hidden rounded-2xl border border-border bg-card p-8 text-center shadow-xl shadow-slate-200/60 dark:shadow-black/30">
      <div className="pointer-events-none absolute -top-24 left-1/2 h-48 w-96 -translate-x-1/2 rounded-full bg-violet-400/20 blur-3xl dark:bg-violet-600/20" />
      <div className="relative mx-auto mb-5 flex h-16 w-16 items-center justify-center rounded-2xl bg-violet-50 ring-1 ring-violet-100 dark:bg-violet-500/10 dark:ring-violet-500/20">
        <BrandMark size={44} />
      </div>
      <h2 className="relative text-xl font-bold tracking-tight text-slate-900 dark:text-white">{t('cockpit.plans.loginFirstTitle')}</h2>
      <p className="relative mx-auto mt-2 max-w-md text-sm leading-relaxed text-slate-500 dark:text-slate-400">{t('cockpit.plans.loginFirstDesc')}</p>
      <button
        type="button"
        onClick={() => setActiveModal('auth')}
        className="relative mt-6 inline-flex items-center gap-2 rounded-xl bg-gradient-to-r from-violet-600 to-purple-600 px-6 py-2.5 text-sm font-semibold text-white shadow-lg shadow-violet-500/30 transition hover:brightness-110 active:scale-[0.98]"
      >
        <LogIn className="h-4 w-4" />
        {t('cockpit.plans.loginBtn')}
      </button>
      <div className="relative mt-8 flex flex-wrap items-center justify-center gap-2">
        {clients.map((name) => (
          <span key={name} className="inline-flex items-center gap-1 rounded-full border border-border bg-slate-50/80 px-2.5 py-1 text-[11px] font-medium text-slate-600 dark:bg-slate-900/60 dark:text-slate-300">
            <Zap className="h-3 w-3 text-violet-500" />
            {name}
          </span>
        ))}
      </div>
      <p className="relative mt-5 flex items-center justify-center gap-1.5 text-xs text-slate-400 dark:text-slate-500">
        <Sparkles className="h-3.5 w-3.5 text-violet-400" />
        {brand.slogan[locale]}
      </p>
    </div>
  );
}

/** A tab whose view has not landed: its title, a clear "not yet available" panel, and sign-in when signed out. */
export function PendingView({ tab }: { tab: MainTab }) {
  const { t } = useI18n();
  const { user } = useAppStore();
  const title = t(`cockpit.frame.tabTitle.${tab}`);
  return (
    <div data-testid="pending-view" data-tab={tab}>
      <h1 className="text-2xl font-bold tracking-tight text-slate-900 dark:text-white">{title}</h1>
      {!user.isLoggedIn && tab === 'plans' ? (
        <SignInPrompt />
      ) : (
        <div className="mx-auto mt-8 flex max-w-lg flex-col items-center rounded-2xl border border-dashed border-slate-300 bg-card/60 px-8 py-10 text-center dark:border-slate-700">
          <Construction className="h-9 w-9 text-slate-400" />
          <div className="mt-3 text-base font-semibold text-slate-700 dark:text-slate-200">{t('cockpit.frame.pendingTitle')}</div>
          <p className="mt-1.5 text-sm text-slate-500 dark:text-slate-400">{t('cockpit.frame.pendingDesc')}</p>
        </div>
      )}
    </div>
  );
}
