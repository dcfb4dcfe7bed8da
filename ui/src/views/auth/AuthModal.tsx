// The sign-in modal: sign in or register with e-mail and password; the terms and privacy overlay.
import { useState, type FormEvent } from 'react';
import { Loader2, Lock, Mail, ShieldCheck, Ticket, X } from 'lucide-react';
import { useAppStore } from '../../store/context';
import { BrandMark } from '../Logo';
import { useI18n } from '../useI18n';
import { TermsOverlay, type LegalDoc } from './TermsOverlay';
import { validateAuthForm, type AuthMode } from './validate';

const input =
  'h-10 w-full rounded-xl border border-border bg-white pl-9 pr-3 text-sm text-slate-900 outline-none transition placeholder:text-slate-400 focus:border-violet-400 focus:ring-2 focus:ring-violet-500/20 dark:bg-slate-900 dark:text-white';

export default function AuthModal() {
  const { activeModal, setActiveModal, login, register, brandSettings } = useAppStore();
  const { t } = useI18n();
  const [mode, setMode] = useState<AuthMode>('login');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [invite, setInvite] = useState('');
  const [agreed, setAgreed] = useState(true);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [overlay, setOverlay] = useState<LegalDoc | null>(null);

  if (activeModal !== 'auth') return null;

  const switchMode = (next: AuthMode) => {
    setMode(next);
    setError('');
    if (next === 'register') {
      setAgreed(true);
      setOverlay(null);
    }
  };

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const problem = validateAuthForm({ mode, email, password, agreed });
    if (problem) {
      setError(t(problem));
      return;
    }
    setError('');
    setBusy(true);
    try {
      // The invite code is not sent: the registration request carries e-mail and password only.
      if (mode === 'login') await login(email.trim(), password);
      else await register(email.trim(), password);
    } catch (err) {
      const message = err instanceof Error ? err.message : '';
      setError(message || t(mode === 'login' ? 'cockpit.authModal.loginFailed' : 'cockpit.authModal.registerFailed'));
    } finally {
      setBusy(false);
    }
  };

  const tab = (m: AuthMode, label: string) => (
    <button
      type="button"
      role="tab"
      aria-selected={mode === m}
      onClick={() => switchMode(m)}
      className={`flex-1 rounded-lg py-2 text-sm font-semibold transition ${
        mode === m ? 'bg-white text-violet-700 shadow-sm dark:bg-slate-800 dark:text-violet-300' : 'text-slate-500 hover:text-slate-700 dark:text-slate-400'
      }`}
    >
      {label}
    </button>
  );

  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-slate-900/50 p-4 backdrop-blur-sm" data-no-drag>
      <div role="dialog" aria-modal="true" aria-labelledby="auth-title" className="relative max-h-full w-full max-w-[420px] overflow-y-auto rounded-2xl border border-border bg-card p-7 shadow-2xl">
        <button
          type="button"
          onClick={() => setActiveModal(null)}
          title={t('common.close')}
          aria-label={t('common.close')}
          className="absolute right-3 top-3 rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-800"
        >
          <X className="h-4 w-4" />
        </button>
        <div className="flex flex-col items-center text-center">
          {brandSettings?.logo_light_url ? (
            <img src={brandSettings.logo_light_url} alt="" className="h-12 w-12 rounded-xl object-contain" />
          ) : (
            <BrandMark size={48} />
          )}
          <h2 id="auth-title" className="mt-3 text-lg font-bold text-slate-900 dark:text-white">
            {t(mode === 'login' ? 'cockpit.authModal.loginTitle' : 'cockpit.authModal.registerTitle')}
          </h2>
          <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">
            {t(mode === 'login' ? 'cockpit.authModal.loginSubtitle' : 'cockpit.authModal.registerSubtitle')}
          </p>
        </div>

        <div role="tablist" className="mt-5 flex gap-1 rounded-xl bg-slate-100 p-1 dark:bg-slate-900">
          {tab('login', t('cockpit.authModal.loginTab'))}
          {tab('register', t('cockpit.authModal.registerTab'))}
        </div>

        <form className="mt-5 space-y-3.5" onSubmit={submit} noValidate>
          <label className="block">
            <span className="mb-1 block text-xs font-medium text-slate-600 dark:text-slate-300">{t('cockpit.authModal.emailLabel')}</span>
            <span className="relative block">
              <Mail className="absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-slate-400" />
              <input type="email" name="email" autoComplete="email" required value={email} onChange={(e) => setEmail(e.target.value)} placeholder="name@example.com" className={input} />
            </span>
          </label>
          <label className="block">
            <span className="mb-1 block text-xs font-medium text-slate-600 dark:text-slate-300">{t('cockpit.authModal.passwordLabel')}</span>
            <span className="relative block">
              <Lock className="absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-slate-400" />
              <input
                type="password"
                name="password"
                autoComplete={mode === 'login' ? 'current-password' : 'new-password'}
                required
                value={password}
                onChange={(e) => setPassword(e.target.value)}
                placeholder={t('cockpit.authModal.passwordPlaceholder')}
                className={input}
              />
            </span>
          </label>
          {mode === 'register' && (
            <>
              <label className="block">
                <span className="mb-1 block text-xs font-medium text-slate-600 dark:text-slate-300">{t('cockpit.authModal.inviteLabel')}</span>
                <span className="relative block">
                  <Ticket className="absolute left-3 top-1/2 h-4 w-4 -translate-y-1/2 text-slate-400" />
                  <input type="text" name="invite" value={invite} onChange={(e) => setInvite(e.target.value)} placeholder={t('cockpit.authModal.invitePlaceholder')} className={input} />
                </span>
              </label>
              <div className="flex flex-wrap items-center gap-x-1 text-xs text-slate-500 dark:text-slate-400">
                <label className="flex items-center gap-1.5">
                  <input
                    type="checkbox"
                    name="agree"
                    checked={agreed}
                    onChange={(e) => {
                      setAgreed(e.target.checked);
                      if (e.target.checked) setError('');
                    }}
                    className="h-3.5 w-3.5 accent-violet-600"
                  />
                  {t('cockpit.authModal.agreePrefix')}
                </label>
                <button type="button" onClick={() => setOverlay('terms')} className="font-medium text-violet-600 hover:underline dark:text-violet-300">
                  {t('cockpit.authModal.termsName')}
                </button>
                <span>{t('cockpit.authModal.agreeAnd')}</span>
                <button type="button" onClick={() => setOverlay('privacy')} className="font-medium text-violet-600 hover:underline dark:text-violet-300">
                  {t('cockpit.authModal.privacyName')}
                </button>
              </div>
            </>
          )}
          {error && (
            <div role="alert" data-testid="auth-error" className="rounded-lg border border-rose-200 bg-rose-50 px-3 py-2 text-xs text-rose-600 dark:border-rose-500/30 dark:bg-rose-500/10 dark:text-rose-300">
              {error}
            </div>
          )}
          <button
            type="submit"
            disabled={busy || (mode === 'register' && !agreed)}
            className="flex h-10 w-full items-center justify-center gap-2 rounded-xl bg-gradient-to-r from-violet-600 to-purple-600 text-sm font-semibold text-white shadow-lg shadow-violet-500/25 transition hover:brightness-110 disabled:cursor-not-allowed disabled:opacity-60"
          >
            {busy && <Loader2 className="h-4 w-4 motion-safe:animate-spin" />}
            {busy ? t('cockpit.authModal.submitting') : t(mode === 'login' ? 'cockpit.authModal.loginSubmit' : 'cockpit.authModal.registerSubmit')}
          </button>
        </form>
        <p className="mt-5 flex items-center justify-center gap-1.5 text-[11px] text-slate-400">
          <ShieldCheck className="h-3.5 w-3.5" />
          {t('cockpit.authModal.footer')}
        </p>
        {overlay && <TermsOverlay doc={overlay} onSelect={setOverlay} onClose={() => setOverlay(null)} />}
      </div>
    </div>
  );
}
