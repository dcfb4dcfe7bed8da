// The update dialog's state and its in-page downloader. The dialog opens for a version record with an
// update; the download streams the installer with progress, speed and time-left figures and hands the
// bytes to the native half's installer commands. On Linux no Windows or macOS installer can start, so
// the downloaded package is saved into the Downloads folder and that folder is opened instead.
import type { AppVersionRecord, Platform } from '../api/types';
import { NativeBridge, type BridgeResult } from '../bridge/native';
import { t } from '../i18n';
import {
  UPDATE_INTERVAL_S,
  bytesToBase64,
  downloadTotal,
  installerFileName,
  joinChunks,
  megabytes,
  progressPercent,
  secondsLeft,
  speedBytesPerSecond,
} from './downloadMath';
import { SNOOZE_MS, snoozeKey } from './version';
import { writeItem } from '../api/storage';

export type UpdatePhase = 'idle' | 'downloading' | 'completed' | 'error';

/** A text shown in the dialog: a dictionary key with parameters, or a text as it came (native messages). */
export type Msg = { key: string; params?: Record<string, string | number> } | { raw: string };

export interface UpdateDialogState {
  record: AppVersionRecord | null;
  phase: UpdatePhase;
  percent: number;
  downloadedMb: string;
  totalMb: string;
  speed: Msg | null;
  timeLeft: Msg | null;
  error: Msg | null;
  installing: boolean;
  status: Msg | null;
  hasData: boolean;
}

export interface UpdaterDeps {
  fetch: (url: string, init: RequestInit) => Promise<Response>;
  platform: () => Platform;
  /** Monotonic milliseconds. */
  now: () => number;
  runExistingInstaller: (fileName: string) => Promise<BridgeResult>;
  saveAndRunInstaller: (fileName: string, base64: string) => Promise<BridgeResult>;
  openDownloadsFolder: () => Promise<void>;
  openExternalUrl: (url: string) => Promise<void>;
  exitApp: () => Promise<void>;
  /**
   * Saves the package in the Downloads folder (Linux). Resolves the path really written, or null when
   * only the browser's own download could be asked for (nothing then says where it went).
   */
  saveToDownloads: (fileName: string, bytes: Uint8Array) => Promise<string | null>;
}

function browserSave(fileName: string, bytes: Uint8Array): Promise<null> {
  const blob = new Blob([bytes as BlobPart], { type: 'application/octet-stream' });
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  return Promise.resolve(null);
}

/** The native half saves and names the real file; without it the browser is asked to download. */
async function saveUpdate(fileName: string, bytes: Uint8Array): Promise<string | null> {
  if (NativeBridge.isNative()) return NativeBridge.saveUpdatePackage(fileName, bytesToBase64(bytes));
  return browserSave(fileName, bytes);
}

const defaultDeps = (): UpdaterDeps => ({
  fetch: (url, init) => fetch(url, init),
  platform: () => NativeBridge.getPlatform(),
  now: () => (typeof performance !== 'undefined' ? performance.now() : Date.now()),
  runExistingInstaller: (f) => NativeBridge.runExistingInstaller(f),
  saveAndRunInstaller: (f, b) => NativeBridge.saveAndRunInstaller(f, b),
  openDownloadsFolder: () => NativeBridge.openDownloadsFolder(),
  openExternalUrl: (u) => NativeBridge.openExternalUrl(u),
  exitApp: () => NativeBridge.exitApp(),
  saveToDownloads: saveUpdate,
});

let deps: UpdaterDeps = defaultDeps();

export function configureUpdater(patch: Partial<UpdaterDeps>): void {
  deps = { ...deps, ...patch };
}

export function resetUpdaterForTests(): void {
  deps = defaultDeps();
  abortHandle?.abort();
  abortHandle = null;
  base64 = '';
  state = closedState();
  listeners.clear();
}

const closedState = (): UpdateDialogState => ({
  record: null,
  phase: 'idle',
  percent: 0,
  downloadedMb: '0.0',
  totalMb: '0.0',
  speed: null,
  timeLeft: null,
  error: null,
  installing: false,
  status: null,
  hasData: false,
});

let state: UpdateDialogState = closedState();
let abortHandle: AbortController | null = null;
let base64 = '';
const listeners = new Set<() => void>();

function set(patch: Partial<UpdateDialogState>): void {
  state = { ...state, ...patch };
  for (const l of [...listeners]) l();
}

export function getUpdateDialog(): UpdateDialogState {
  return state;
}

export function subscribeUpdateDialog(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

const key = (k: string, params?: Record<string, string | number>): Msg => ({ key: `cockpit.update.${k}`, params });

export function currentPlatform(): Platform {
  return deps.platform();
}

export function openUpdateDialog(record: AppVersionRecord): void {
  abortHandle?.abort();
  abortHandle = null;
  base64 = '';
  state = { ...closedState(), record };
  for (const l of [...listeners]) l();
}

/** Closing aborts a running download and resets the dialog. */
export function closeUpdateDialog(): void {
  abortHandle?.abort();
  abortHandle = null;
  base64 = '';
  state = closedState();
  for (const l of [...listeners]) l();
}

/** "Remind me later": quiet for 24 hours for this latest version, then close. */
export function snoozeUpdate(nowMs: number = Date.now()): void {
  const record = state.record;
  if (record) writeItem(snoozeKey(record.latestVersion), String(nowMs + SNOOZE_MS));
  closeUpdateDialog();
}

export function cancelDownload(): void {
  abortHandle?.abort();
  abortHandle = null;
  set({ phase: 'idle', percent: 0 });
}

function fileName(): string {
  return state.record ? installerFileName(state.record, deps.platform()) : '';
}

function onInstallerStarted(platform: Platform): void {
  if (platform === 'macos') {
    set({ status: key('dmgMounted') });
    return;
  }
  set({ status: key('installerStarted') });
  setTimeout(() => void deps.exitApp(), 800);
}

class DownloadAborted extends Error {}

/** "立即在线升级": an installer already saved is started; otherwise download, then install. */
export async function downloadAndInstall(): Promise<void> {
  const record = state.record;
  if (!record || state.phase === 'downloading' || abortHandle) return;
  const platform = deps.platform();
  const name = fileName();

  if (platform !== 'linux') {
    set({ status: key(platform === 'macos' ? 'checkingLocalDmg' : 'checkingLocal'), error: null });
    try {
      const existing = await deps.runExistingInstaller(name);
      if (existing.success && state.record === record) {
        onInstallerStarted(platform);
        return;
      }
    } catch {
      // ignored: download instead
    }
    if (state.record !== record) return;
    set({ status: null });
  }

  const controller = new AbortController();
  abortHandle = controller;
  base64 = '';
  set({
    phase: 'downloading',
    percent: 0,
    downloadedMb: '0.0',
    totalMb: megabytes(record.fileSizeBytes || 0),
    speed: key('speedCalculating'),
    timeLeft: key('connecting'),
    error: null,
    hasData: false,
  });
  const stillMine = () => abortHandle === controller && !controller.signal.aborted;
  try {
    const response = await deps.fetch(record.downloadUrl, { signal: controller.signal });
    if (!stillMine()) throw new DownloadAborted();
    if (!response.ok) throw new Error(t('cockpit.update.httpError', { status: response.status }));
    const total = downloadTotal(response.headers.get('content-length'), record.fileSizeBytes);
    if (!response.body) throw new Error(t('cockpit.update.noStream'));
    set({ totalMb: megabytes(total) });
    const reader = response.body.getReader();
    // A pending read ends at once when the download is aborted, whatever the body's source.
    controller.signal.addEventListener('abort', () => void reader.cancel().catch(() => undefined), { once: true });
    const chunks: Uint8Array[] = [];
    let received = 0;
    let lastAt = deps.now();
    let lastReceived = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (!stillMine()) {
        void reader.cancel().catch(() => undefined);
        throw new DownloadAborted();
      }
      if (done) break;
      chunks.push(value);
      received += value.length;
      const now = deps.now();
      const seconds = (now - lastAt) / 1000;
      if (seconds >= UPDATE_INTERVAL_S || received === total) {
        const speed = speedBytesPerSecond(received - lastReceived, seconds);
        const left = secondsLeft(total, received, speed);
        set({
          percent: progressPercent(received, total),
          downloadedMb: megabytes(received),
          speed: { raw: `${(speed / 1_048_576).toFixed(1)} MB/s` },
          timeLeft: left === null ? key('almostDone') : key('secondsLeft', { seconds: left }),
        });
        lastAt = now;
        lastReceived = received;
      }
    }
    const bytes = joinChunks(chunks, received);
    abortHandle = null;
    set({
      phase: 'completed',
      percent: 100,
      downloadedMb: megabytes(received),
      status: key(platform === 'macos' ? 'dmgDownloaded' : platform === 'linux' ? 'packageDownloaded' : 'installerDownloaded'),
    });
    if (platform === 'linux') {
      await saveLinuxPackage(name, bytes);
      return;
    }
    base64 = bytesToBase64(bytes);
    set({ hasData: true });
    await installUpdate();
  } catch (error) {
    if (error instanceof DownloadAborted || controller.signal.aborted || (error as Error)?.name === 'AbortError') {
      if (abortHandle === controller) abortHandle = null;
      // Closing the dialog already reset it; a cancel set idle itself.
      return;
    }
    if (abortHandle === controller) abortHandle = null;
    const message = error instanceof Error ? error.message : '';
    set({ phase: 'error', error: message ? { raw: message } : key('unknownDownloadError') });
  }
}

async function saveLinuxPackage(name: string, bytes: Uint8Array): Promise<void> {
  try {
    // the status names the file only once it was saved, and by the path really written
    const saved = await deps.saveToDownloads(name, bytes);
    if (saved === null) {
      set({ status: key('browserHandedOver', { file: name }) });
      return;
    }
    set({ status: key('linuxSaved', { file: saved }) });
    await deps.openDownloadsFolder();
  } catch (error) {
    set({ status: null, error: { raw: error instanceof Error ? error.message : String(error) } });
  }
}

/** Starts the downloaded installer (or one already saved). One at a time. Not offered on Linux. */
export async function installUpdate(): Promise<void> {
  if (state.installing || !state.record) return;
  const platform = deps.platform();
  if (platform === 'linux') return;
  const name = fileName();
  set({ installing: true, status: key(platform === 'macos' ? 'mountingDmg' : 'launchingInstaller'), error: null });
  try {
    const result = base64 ? await deps.saveAndRunInstaller(name, base64) : await deps.runExistingInstaller(name);
    if (result.success) onInstallerStarted(platform);
    else set({ status: null, error: { raw: result.message } });
  } catch (error) {
    const message = error instanceof Error ? error.message : '';
    set({ error: message ? { raw: message } : key(platform === 'macos' ? 'mountFailed' : 'launchFailed') });
  } finally {
    set({ installing: false });
  }
}

export function openInBrowser(): void {
  if (state.record?.downloadUrl) void deps.openExternalUrl(state.record.downloadUrl);
}

export function openDownloads(): void {
  void deps.openDownloadsFolder();
}
