import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, readItem, setStorage } from '../api/storage';
import type { AppVersionRecord, Platform } from '../api/types';
import {
  cancelDownload,
  closeUpdateDialog,
  configureUpdater,
  downloadAndInstall,
  getUpdateDialog,
  openUpdateDialog,
  resetUpdaterForTests,
  snoozeUpdate,
  type Msg,
} from './updateDialog';
import { t } from '../i18n';

const record = (over: Partial<AppVersionRecord> = {}): AppVersionRecord => ({
  hasUpdate: true, latestVersion: 'v1.0.27', currentVersion: 'v1.0.26', forceUpdate: false,
  downloadUrl: 'http://sandbox/downloads/Vornic-AI-Setup-v1.0.27.exe', fileSizeBytes: 1000, changelog: '', ...over,
});

/** A response whose body the test feeds chunk by chunk. */
function streamed(status = 200, headers: Record<string, string> = {}) {
  let ctrl!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => void (ctrl = c) });
  return { response: new Response(body, { status, headers }), push: (n: number, fill = 1) => ctrl.enqueue(new Uint8Array(n).fill(fill)), end: () => ctrl.close() };
}

const text = (m: Msg | null) => (m === null ? null : 'raw' in m ? m.raw : t(m.key, m.params));
const tick = () => new Promise((r) => setTimeout(r, 0));

function fakes(platform: Platform, fetchImpl: (url: string, init: RequestInit) => Promise<Response>) {
  let clock = 0;
  const d = {
    fetch: vi.fn(fetchImpl),
    platform: () => platform,
    now: () => (clock += 200), // every read is 0.2 s after the last
    runExistingInstaller: vi.fn(async () => ({ success: false, message: '未在下载目录找到该版本的完整安装包' })),
    saveAndRunInstaller: vi.fn(async () => ({ success: true, message: '已成功启动安装包' })),
    openDownloadsFolder: vi.fn(async () => undefined),
    openExternalUrl: vi.fn(async () => undefined),
    exitApp: vi.fn(async () => undefined),
    saveToDownloads: vi.fn(async (name: string) => `/home/u/Downloads/${name.replace('.AppImage', ' (2).AppImage')}`),
  };
  configureUpdater(d);
  return d;
}

beforeEach(() => setStorage(new MemoryStorage()));
afterEach(() => {
  resetUpdaterForTests();
  vi.useRealTimers();
});

describe('in-page downloader', () => {
  it('counts a body without Content-Length against the record size, then starts the saved installer and exits', async () => {
    const s = streamed(200);
    const d = fakes('windows', async () => s.response);
    openUpdateDialog(record({ fileSizeBytes: 1000 }));
    const done = downloadAndInstall();
    await tick();
    await tick();
    expect(getUpdateDialog().phase).toBe('downloading');
    s.push(250);
    await tick();
    expect(getUpdateDialog().percent).toBe(25);
    expect(text(getUpdateDialog().timeLeft)).toBe('约剩余 1 秒'); // 750 B at 1250 B/s
    s.push(750, 2);
    s.end();
    vi.useFakeTimers();
    await done;
    const st = getUpdateDialog();
    expect([st.phase, st.percent]).toEqual(['completed', 100]);
    expect(d.runExistingInstaller).toHaveBeenCalledWith('Vornic-AI-Setup-v1.0.27.exe');
    const [name, b64] = d.saveAndRunInstaller.mock.calls[0] as unknown as [string, string];
    expect(name).toBe('Vornic-AI-Setup-v1.0.27.exe');
    expect(Buffer.from(b64, 'base64')).toEqual(Buffer.concat([Buffer.alloc(250, 1), Buffer.alloc(750, 2)]));
    expect(text(st.status)).toBe('安装程序已启动！正在退出当前客户端以便覆盖升级...');
    expect(d.exitApp).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(800);
    expect(d.exitApp).toHaveBeenCalledTimes(1);
  });

  it('reports an HTTP failure in the dialog', async () => {
    fakes('windows', async () => new Response('nope', { status: 503 }));
    openUpdateDialog(record());
    await downloadAndInstall();
    expect(getUpdateDialog().phase).toBe('error');
    expect(text(getUpdateDialog().error)).toBe('网络响应异常 (HTTP 503)');
  });

  it('starts an installer already in Downloads without downloading', async () => {
    const d = fakes('windows', async () => new Response(''));
    d.runExistingInstaller.mockResolvedValueOnce({ success: true, message: '已启动安装程序' });
    openUpdateDialog(record());
    await downloadAndInstall();
    expect(d.fetch).not.toHaveBeenCalled();
    expect(getUpdateDialog().phase).toBe('idle');
  });

  it('aborts the download when the dialog closes, and a cancel returns to idle at 0 %', async () => {
    const s = streamed(200, { 'Content-Length': '1000' });
    const d = fakes('windows', async () => s.response);
    openUpdateDialog(record());
    const done = downloadAndInstall();
    await tick();
    await tick();
    s.push(400);
    await tick();
    expect(getUpdateDialog().percent).toBe(40);
    const signal = (d.fetch.mock.calls[0]![1] as RequestInit).signal!;
    closeUpdateDialog();
    expect(signal.aborted).toBe(true);
    await done;
    expect(getUpdateDialog()).toMatchObject({ record: null, phase: 'idle', percent: 0 });
    expect(d.saveAndRunInstaller).not.toHaveBeenCalled();

    const s2 = streamed(200, { 'Content-Length': '1000' });
    d.fetch.mockImplementation(async () => s2.response);
    openUpdateDialog(record());
    const again = downloadAndInstall();
    await tick();
    await tick();
    s2.push(500);
    await tick();
    cancelDownload();
    await again;
    expect(getUpdateDialog()).toMatchObject({ phase: 'idle', percent: 0 });
    expect(getUpdateDialog().record).not.toBeNull();
  });

  it('on Linux saves the package into Downloads and opens the folder; no installer is started', async () => {
    const s = streamed(200, { 'Content-Length': '10' });
    const d = fakes('linux', async () => s.response);
    openUpdateDialog(record({ downloadUrl: 'http://sandbox/downloads/Vornic-AI-v1.0.27-x86_64.AppImage' }));
    const done = downloadAndInstall();
    await tick();
    await tick();
    s.push(10);
    s.end();
    await done;
    expect(d.runExistingInstaller).not.toHaveBeenCalled();
    expect(d.saveAndRunInstaller).not.toHaveBeenCalled();
    expect(d.saveToDownloads).toHaveBeenCalledWith('Vornic-AI-v1.0.27-x86_64.AppImage', expect.any(Uint8Array));
    expect(d.openDownloadsFolder).toHaveBeenCalled();
    // the status names the file the native side really wrote (a copy beside an older one)
    expect(text(getUpdateDialog().status)).toContain('/home/u/Downloads/Vornic-AI-v1.0.27-x86_64 (2).AppImage');
  });

  it.each([
    ['the save fails: the failure is shown, nothing says saved', async (): Promise<string | null> => { throw new Error('磁盘已满'); }, null, '磁盘已满'],
    ['only the browser could be asked: it says so, not "saved"', async (): Promise<string | null> => null, 'browser', null],
  ] as const)('on Linux, %s', async (_name, save, kind, error) => {
    const s = streamed(200, { 'Content-Length': '10' });
    const d = fakes('linux', async () => s.response);
    d.saveToDownloads.mockImplementation(save as never);
    openUpdateDialog(record({ downloadUrl: 'http://sandbox/downloads/pkg.deb' }));
    const done = downloadAndInstall();
    await tick();
    await tick();
    s.push(10);
    s.end();
    await done;
    const state = getUpdateDialog();
    const status = String(text(state.status) ?? '');
    expect(status).not.toContain('保存到“下载”文件夹，请');
    if (error) expect(String(text(state.error) ?? '')).toContain(error);
    if (kind === 'browser') expect(status).toContain('交给浏览器下载');
    expect(d.openDownloadsFolder).not.toHaveBeenCalled();
  });

  it('snoozes the latest version for 24 hours', () => {
    openUpdateDialog(record({ latestVersion: 'V1.0.27' }));
    snoozeUpdate(1_000);
    expect(readItem('vornic_update_snooze_v1.0.27')).toBe(String(1_000 + 86_400_000));
    expect(getUpdateDialog().record).toBeNull();
  });
});
