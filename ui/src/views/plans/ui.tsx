// Small building blocks shared by the plan and shop views: the modal shell, buttons, rows, copying.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { X } from 'lucide-react';

export function cx(...parts: Array<string | false | null | undefined>): string {
  return parts.filter(Boolean).join(' ');
}

export function Modal({
  title,
  subtitle,
  onClose,
  children,
  footer,
  wide,
  testId,
}: {
  title: ReactNode;
  subtitle?: ReactNode;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
  testId?: string;
}) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-slate-900/50 p-4 backdrop-blur-sm" role="presentation">
      <div
        role="dialog"
        aria-modal="true"
        data-testid={testId}
        className={cx(
          'flex max-h-[calc(100vh-2rem)] w-full flex-col overflow-hidden rounded-2xl border border-border bg-card text-card-foreground shadow-2xl',
          wide ? 'max-w-2xl' : 'max-w-md',
        )}
      >
        <div className="flex items-start justify-between gap-3 border-b border-border px-5 py-4">
          <div className="min-w-0">
            <h2 className="text-base font-bold text-slate-900 dark:text-white">{title}</h2>
            {subtitle ? <p className="mt-0.5 text-xs text-slate-500 dark:text-slate-400">{subtitle}</p> : null}
          </div>
          <button type="button" aria-label="close" onClick={onClose} className="rounded-lg p-1 text-slate-400 hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-slate-800 dark:hover:text-slate-200">
            <X className="h-4 w-4" />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">{children}</div>
        {footer ? <div className="flex justify-end gap-2 border-t border-border px-5 py-3">{footer}</div> : null}
      </div>
    </div>
  );
}

type Tone = 'primary' | 'ghost' | 'danger' | 'soft';

export function Button({
  tone = 'primary',
  small,
  className,
  ...rest
}: React.ButtonHTMLAttributes<HTMLButtonElement> & { tone?: Tone; small?: boolean }) {
  const tones: Record<Tone, string> = {
    primary: 'bg-gradient-to-r from-violet-600 to-purple-600 text-white shadow-md shadow-violet-500/25 hover:brightness-110',
    ghost: 'border border-border bg-white text-slate-700 hover:bg-slate-50 dark:bg-slate-900 dark:text-slate-200 dark:hover:bg-slate-800',
    danger: 'border border-rose-200 bg-rose-50 text-rose-600 hover:bg-rose-100 dark:border-rose-500/30 dark:bg-rose-500/10 dark:text-rose-300',
    soft: 'bg-violet-50 text-violet-700 hover:bg-violet-100 dark:bg-violet-500/10 dark:text-violet-300 dark:hover:bg-violet-500/20',
  };
  return (
    <button
      type="button"
      {...rest}
      className={cx(
        'inline-flex items-center justify-center gap-1.5 rounded-lg font-semibold transition active:scale-[0.98] disabled:cursor-not-allowed disabled:opacity-50 disabled:active:scale-100',
        small ? 'px-2.5 py-1 text-xs' : 'px-4 py-2 text-sm',
        tones[tone],
        className,
      )}
    />
  );
}

export function Row({ label, value, strong, testId }: { label: ReactNode; value: ReactNode; strong?: boolean; testId?: string }) {
  return (
    <div className="flex items-center justify-between gap-3 py-1 text-sm">
      <span className="text-slate-500 dark:text-slate-400">{label}</span>
      <span data-testid={testId} className={cx('text-right tabular-nums', strong ? 'font-bold text-slate-900 dark:text-white' : 'text-slate-700 dark:text-slate-200')}>
        {value}
      </span>
    </div>
  );
}

export function TextField(props: React.InputHTMLAttributes<HTMLInputElement>) {
  return (
    <input
      {...props}
      className={cx(
        'w-full rounded-lg border border-border bg-white px-3 py-2 font-mono text-sm text-slate-900 outline-none transition placeholder:font-sans placeholder:text-slate-400 focus:border-violet-400 focus:ring-2 focus:ring-violet-400/20 dark:bg-slate-900 dark:text-slate-100',
        props.className,
      )}
    />
  );
}

/** A redeem-code entry with its label and hint; codes are shown in capitals as printed. */
export function RedeemCodeField({ id, label, placeholder, hint, value, onChange }: {
  id: string;
  label: string;
  placeholder: string;
  hint: string;
  value: string;
  onChange: (code: string) => void;
}) {
  return (
    <>
      <label htmlFor={id} className="text-xs font-semibold text-slate-700 dark:text-slate-200">
        {label}
      </label>
      <TextField id={id} className="mt-1.5" value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value.toUpperCase())} />
      <p className="mt-1.5 text-[11px] text-slate-500">{hint}</p>
    </>
  );
}

/** Copies text; `copied` names the last copied item for 2 s. */
export function useCopy(): { copied: string | null; copy: (id: string, text: string) => void } {
  const [copied, setCopied] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = useCallback((id: string, text: string) => {
    const done = () => {
      setCopied(id);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(null), 2000);
    };
    try {
      const p = navigator.clipboard?.writeText(text);
      if (p) p.then(done, () => console.warn('复制失败'));
      else console.warn('复制失败');
    } catch {
      console.warn('复制失败');
    }
  }, []);
  return { copied, copy };
}

export function alertUser(text: string): void {
  const show = (globalThis as { alert?: (message: string) => void }).alert;
  if (typeof show === 'function') show(text);
}

/** The cockpit-flows area opens its image-plan guide on this window event (detail: { planId }). */
export const OPEN_IMAGE_GUIDE_EVENT = 'vornic:open-image-guide';

export function openImageGuide(planId: string): void {
  window.dispatchEvent(new CustomEvent(OPEN_IMAGE_GUIDE_EVENT, { detail: { planId } }));
}
