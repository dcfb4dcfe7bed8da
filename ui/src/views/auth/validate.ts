// The sign-in form's checks, in the order the modal applies them. Each answer is a dictionary key.
export type AuthMode = 'login' | 'register';

export interface AuthForm {
  mode: AuthMode;
  email: string;
  password: string;
  agreed: boolean;
}

export const MIN_PASSWORD = 6;

/** The first failing check's dictionary key, or null when the form may be sent. */
export function validateAuthForm(form: AuthForm): string | null {
  if (!form.email.trim()) return 'cockpit.authModal.errEmailRequired';
  if (!form.password) return 'cockpit.authModal.errPasswordRequired';
  if (form.mode === 'register' && form.password.length < MIN_PASSWORD) return 'cockpit.authModal.errPasswordShort';
  if (form.mode === 'register' && !form.agreed) return 'cockpit.authModal.errAgreementRequired';
  return null;
}
