// The version check: silent at start, manual on the title bar's "check for updates".
import { fetchAppVersion } from '../api/endpoints';
import { readItem } from '../api/storage';
import type { AppVersionRecord, Platform } from '../api/types';
import { NativeBridge } from '../bridge/native';
import { t } from '../i18n';
import type { ToastType } from '../store/types';
import { openUpdateDialog } from './updateDialog';
import { CURRENT_VERSION, isSameVersion, snoozeKey } from './version';

export type ToastFn = (title: string, message: string, type?: ToastType) => void;

export interface UpdateCheckDeps {
  fetchVersion: (current: string, platform: Platform) => Promise<AppVersionRecord | null>;
  platform: () => Platform;
  now: () => number;
  toast: ToastFn;
  open: (record: AppVersionRecord) => void;
}

const defaults: Omit<UpdateCheckDeps, 'toast'> = {
  fetchVersion: fetchAppVersion,
  platform: () => NativeBridge.getPlatform(),
  now: Date.now,
  open: openUpdateDialog,
};

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/**
 * The version record as the page uses it, whatever shape the wire gave: texts are texts (a changelog
 * sent as a list becomes its lines), flags are booleans, the size a finite number.
 */
export function coerceVersionRecord(raw: unknown): AppVersionRecord | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const changelog = Array.isArray(r.changelog) ? r.changelog.map(text).filter((l) => l.trim()).join('\n') : text(r.changelog);
  const size = Number(r.fileSizeBytes);
  return {
    hasUpdate: r.hasUpdate === true,
    latestVersion: text(r.latestVersion),
    currentVersion: text(r.currentVersion),
    forceUpdate: r.forceUpdate === true,
    downloadUrl: text(r.downloadUrl),
    fileSizeBytes: Number.isFinite(size) && size > 0 ? size : 0,
    changelog,
  };
}

export async function checkForUpdate(manual: boolean, toast: ToastFn, overrides: Partial<UpdateCheckDeps> = {}): Promise<void> {
  const d: UpdateCheckDeps = { ...defaults, toast, ...overrides };
  const latestToast = () =>
    d.toast(t('cockpit.update.latestTitle'), t('cockpit.update.latestMessage', { version: CURRENT_VERSION }), 'success');
  try {
    const record = coerceVersionRecord(await d.fetchVersion(CURRENT_VERSION, d.platform()));
    if (!record) return;
    if (isSameVersion(record.latestVersion, CURRENT_VERSION)) {
      if (manual) latestToast();
      return;
    }
    if (record.hasUpdate) {
      if (!manual && !record.forceUpdate) {
        const until = Number(readItem(snoozeKey(record.latestVersion)));
        if (Number.isFinite(until) && d.now() < until) return;
      }
      d.open(record);
      return;
    }
    if (manual) latestToast();
  } catch (error) {
    if (!manual) return;
    const message = error instanceof Error && error.message ? error.message : t('cockpit.update.checkFailedDefault');
    d.toast(t('cockpit.update.checkFailed'), message, 'error');
  }
}
