// The page's only way to the native half: one static operation per native command, each turning the
// outcome into the page's shape and standing in when the page runs without the native half.
//
// Contract with the desktop shell: before the page's scripts run it installs
//   window.__VORNIC__ = { invoke(command: string, args: object): Promise<any> }
// and a rejected promise carries the command's failure text.
import { readItem, StorageKeys, writeItem } from '../api/storage';
import { t } from '../i18n';
import { nativeText } from './nativeText';

export type ClientId = 'codex' | 'claude' | 'opencode' | 'hermes' | 'clawbot' | 'claude-code';
export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface BridgeResult {
  success: boolean;
  message: string;
  steps?: string[];
}

export interface RepairResult {
  success: boolean;
  message: string;
  rows: number;
  files: number;
}

export interface CodexQuickSettings {
  contextWindow1m: boolean;
  autoCompactLimit: number;
}

export interface DetectedClientInfo {
  id: string;
  name: string;
  installed: boolean;
  install_path: string | null;
  version: string | null;
  is_running: boolean;
  config_path: string | null;
  download_url: string;
  source: string;
}

export interface InjectedModelItem {
  id: string;
  name?: string;
}

/** What a client's configuration files hold now, compared with the expected gateway and key. */
export interface ClientConfigCheck {
  clientId: string;
  /** False when no configuration written by injection was found. */
  found: boolean;
  configPath: string;
  /** The gateway the client is pointed at (empty when none). */
  gatewayUrl: string;
  gatewayMatches: boolean;
  keyMatches: boolean;
  /** The first characters of the configured key, never the key itself. */
  keyHint: string;
}

/** Whether Codex's config.toml names the brand's model catalogue. */
export interface CodexCatalogState {
  enabled: boolean;
  catalogPath: string;
  catalogExists: boolean;
}

export type CatalogChange = { ok: true; state: CodexCatalogState } | { ok: false; message: string };

interface ShellGlobal {
  __VORNIC__?: { invoke?: unknown; startDragging?: unknown };
}

/** The native invoke function, or null when the page runs without the native half. */
export function getInvoke(): Invoke | null {
  try {
    const shell = (globalThis as ShellGlobal).__VORNIC__;
    const invoke = shell?.invoke;
    if (typeof invoke !== 'function') return null;
    return (command, args) => Promise.resolve((invoke as Invoke).call(shell, command, args ?? {}));
  } catch {
    return null;
  }
}

export function hasNativeHalf(): boolean {
  return getInvoke() !== null;
}

/** The text form of whatever a command rejected with. */
export function errorText(error: unknown): string {
  if (error == null) return '';
  if (typeof error === 'string') return nativeText(error);
  if (error instanceof Error) return nativeText(error.message);
  if (typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return nativeText((error as { message: string }).message);
  }
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

const upper = (id: string) => String(id).toUpperCase();

function userAgent(): string {
  try {
    return (globalThis as { navigator?: { userAgent?: string } }).navigator?.userAgent ?? '';
  } catch {
    return '';
  }
}

/** What an operation that needs the native half answers in a plain browser: nothing was done. */
function desktopRequired(): BridgeResult {
  return { success: false, message: t('cockpit.ownTexts.desktopRequired') };
}

function openInBrowser(url: string): void {
  try {
    (globalThis as { open?: (url: string, target?: string) => unknown }).open?.(url, '_blank');
  } catch {
    // nothing to open with
  }
}

function stepList(value: unknown): string[] {
  return Array.isArray(value) ? value.map((s) => String(s)) : [];
}

async function windowCommand(command: string, simulated: string): Promise<void> {
  const invoke = getInvoke();
  if (!invoke) {
    console.log(simulated);
    return;
  }
  try {
    await invoke(command);
  } catch (error) {
    console.warn(`${command} failed:`, errorText(error));
  }
}

function catalogState(value: unknown): CodexCatalogState {
  const r = (value ?? {}) as { enabled?: unknown; catalog_path?: unknown; catalog_exists?: unknown };
  return {
    enabled: r.enabled === true,
    catalogPath: typeof r.catalog_path === 'string' ? r.catalog_path : '',
    catalogExists: r.catalog_exists === true,
  };
}

export const NativeBridge = {
  // ------------------------------------------------------------ platform
  isMac(): boolean {
    return /Macintosh|Mac OS X|iPhone|iPad|MacIntel/i.test(userAgent());
  },

  getPlatform(): 'macos' | 'windows' | 'linux' {
    if (NativeBridge.isMac()) return 'macos';
    return /win/i.test(userAgent()) ? 'windows' : 'linux';
  },

  isNative(): boolean {
    return hasNativeHalf();
  },

  // ------------------------------------------------------------ custom paths
  getCustomPaths(): Record<string, string> {
    const raw = readItem(StorageKeys.customPaths);
    if (!raw) return {};
    try {
      const parsed: unknown = JSON.parse(raw);
      if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return {};
      const map: Record<string, string> = {};
      for (const [k, v] of Object.entries(parsed as Record<string, unknown>)) if (typeof v === 'string') map[k] = v;
      return map;
    } catch {
      return {};
    }
  },

  saveCustomPath(clientId: string, path: string): void {
    try {
      const map = NativeBridge.getCustomPaths();
      map[clientId] = path;
      if (!writeItem(StorageKeys.customPaths, JSON.stringify(map))) throw new Error('storage unavailable');
    } catch (error) {
      console.error('保存客户端自定义路径失败:', error);
    }
  },

  // ------------------------------------------------------------ clipboard
  async copyToClipboard(text: string): Promise<boolean> {
    try {
      const clipboard = (globalThis as { navigator?: { clipboard?: { writeText?: (t: string) => Promise<void> } } })
        .navigator?.clipboard;
      if (clipboard?.writeText) {
        await clipboard.writeText(text);
        return true;
      }
      const doc = (globalThis as { document?: Document }).document;
      if (!doc) throw new Error('no clipboard');
      const area = doc.createElement('textarea');
      area.value = text;
      area.setAttribute('readonly', '');
      area.style.position = 'fixed';
      area.style.top = '0';
      area.style.left = '0';
      area.style.opacity = '0';
      doc.body.appendChild(area);
      try {
        area.select();
        const ok = doc.execCommand('copy');
        if (!ok) throw new Error('copy command refused');
      } finally {
        doc.body.removeChild(area);
      }
      return true;
    } catch (error) {
      console.error('复制到剪贴板失败:', error);
      return false;
    }
  },

  // ------------------------------------------------------------ window
  minimizeWindow(): Promise<void> {
    return windowCommand('minimize_window', '[Web模拟] 窗口最小化');
  },

  toggleMaximizeWindow(): Promise<void> {
    return windowCommand('toggle_maximize_window', '[Web模拟] 窗口最大化切换');
  },

  closeWindow(): Promise<void> {
    return windowCommand('close_window', '[Web模拟] 窗口关闭');
  },

  async exitApp(): Promise<void> {
    const invoke = getInvoke();
    if (!invoke) return;
    try {
      await invoke('exit_app');
    } catch (error) {
      console.warn('exit_app failed:', errorText(error));
    }
  },

  async startDragging(): Promise<void> {
    const fallback = async () => {
      try {
        const shell = (globalThis as ShellGlobal).__VORNIC__;
        if (typeof shell?.startDragging === 'function') await (shell.startDragging as () => unknown).call(shell);
      } catch {
        // ignored
      }
    };
    const invoke = getInvoke();
    if (!invoke) return fallback();
    try {
      await invoke('start_drag_window');
    } catch {
      await fallback();
    }
  },

  // ------------------------------------------------------------ clients
  async detectClients(customPaths?: Record<string, string>): Promise<DetectedClientInfo[] | null> {
    const invoke = getInvoke();
    if (!invoke) return null;
    try {
      const list = await invoke('detect_installed_clients', { customPaths: customPaths ?? NativeBridge.getCustomPaths() });
      return Array.isArray(list) ? (list as DetectedClientInfo[]) : null;
    } catch (error) {
      console.error('detect_installed_clients failed:', errorText(error));
      return null;
    }
  },

  async pickClientExecutable(clientName: string): Promise<string | null> {
    const invoke = getInvoke();
    if (!invoke) return null;
    try {
      const path = await invoke('pick_client_executable', { clientName });
      return typeof path === 'string' && path !== '' ? path : null;
    } catch (error) {
      console.warn('调用系统文件选择器失败:', errorText(error));
      return null;
    }
  },

  async scanRunningClient(clientId: string): Promise<string | null> {
    const invoke = getInvoke();
    if (!invoke) return null;
    try {
      const path = await invoke('detect_running_client_process', { clientId });
      return typeof path === 'string' && path !== '' ? path : null;
    } catch (error) {
      console.warn('嗅探运行中进程失败:', errorText(error));
      return null;
    }
  },

  async killClient(clientId: string): Promise<boolean> {
    const invoke = getInvoke();
    if (invoke) {
      try {
        return Boolean(await invoke('kill_client_process', { clientId }));
      } catch (error) {
        console.warn('终止客户端进程失败:', errorText(error));
      }
    }
    // nothing was stopped
    return false;
  },

  async injectClientConfig(
    clientId: string,
    gatewayUrl: string,
    apiKey: string,
    models?: InjectedModelItem[] | null,
    brandId?: string | null,
    brandName?: string | null,
  ): Promise<BridgeResult> {
    const invoke = getInvoke();
    if (!invoke) return desktopRequired();
    try {
      const steps = await invoke('inject_client_configuration', {
        clientId,
        gatewayUrl,
        apiKey,
        models: models ?? null,
        brandId: brandId ?? null,
        brandName: brandName ?? null,
      });
      return { success: true, message: t('cockpit.ownTexts.injected', { client: upper(clientId) }), steps: stepList(steps) };
    } catch (error) {
      return { success: false, message: errorText(error) || t('cockpit.ownTexts.injectFailed'), steps: [t('cockpit.ownTexts.injectFailedStep')] };
    }
  },

  async repairCodexVisibility(brandId?: string | null): Promise<RepairResult> {
    const invoke = getInvoke();
    // nothing was looked at, so nothing is counted
    if (!invoke) return { ...desktopRequired(), rows: 0, files: 0 };
    try {
      const r = (await invoke('repair_codex_session_visibility', { brandId: brandId ?? null })) as Partial<RepairResult>;
      return {
        success: Boolean(r?.success),
        message: typeof r?.message === 'string' ? nativeText(r.message) : '',
        rows: Number(r?.rows) || 0,
        files: Number(r?.files) || 0,
      };
    } catch (error) {
      return { success: false, message: errorText(error) || t('cockpit.ownTexts.repairFailed'), rows: 0, files: 0 };
    }
  },

  /** Loads Codex's quick settings; the native record is {context_window_1m, auto_compact_limit}. */
  async loadCodexQuickConfig(): Promise<CodexQuickSettings> {
    const defaults: CodexQuickSettings = { contextWindow1m: false, autoCompactLimit: 900000 };
    const invoke = getInvoke();
    if (!invoke) return defaults;
    try {
      const r = (await invoke('load_codex_quick_config')) as { context_window_1m?: unknown; auto_compact_limit?: unknown };
      const limit = Number(r?.auto_compact_limit);
      return {
        contextWindow1m: r?.context_window_1m === true,
        autoCompactLimit: Number.isFinite(limit) && r?.auto_compact_limit !== null ? limit : 900000,
      };
    } catch {
      return defaults;
    }
  },

  /** Saves the 1M-context switch; the native command takes {config: {context_window_1m, auto_compact_limit}}. */
  async saveCodexQuickConfig(settings: boolean | Partial<CodexQuickSettings>): Promise<boolean> {
    const on = typeof settings === 'boolean' ? settings : Boolean(settings.contextWindow1m);
    const limit = typeof settings === 'object' && Number.isFinite(settings.autoCompactLimit) ? Number(settings.autoCompactLimit) : 900000;
    const invoke = getInvoke();
    if (!invoke) return false;
    try {
      return Boolean(await invoke('save_codex_quick_config', { config: { context_window_1m: on, auto_compact_limit: limit } }));
    } catch {
      return false;
    }
  },

  async launchClient(clientId: string, customPath?: string | null): Promise<BridgeResult> {
    const invoke = getInvoke();
    if (!invoke) return desktopRequired();
    const path = customPath || NativeBridge.getCustomPaths()[clientId] || null;
    try {
      const message = await invoke('launch_client_app', { clientId, customPath: path });
      return { success: true, message: typeof message === 'string' ? message : String(message ?? '') };
    } catch (error) {
      return { success: false, message: errorText(error) || 'Failed to launch' };
    }
  },

  async openExternalUrl(url: string): Promise<void> {
    const invoke = getInvoke();
    if (!invoke) {
      openInBrowser(url);
      return;
    }
    try {
      await invoke('open_external_url', { url });
    } catch (error) {
      console.warn('open_external_url failed:', errorText(error));
      openInBrowser(url);
    }
  },

  async runExistingInstaller(fileName: string): Promise<BridgeResult> {
    const invoke = getInvoke();
    if (!invoke) return { success: false, message: t('cockpit.ownTexts.notNative') };
    try {
      return { success: true, message: String((await invoke('run_installer_file', { fileName })) ?? '') };
    } catch (error) {
      return { success: false, message: errorText(error) || t('cockpit.ownTexts.installerMissing') };
    }
  },

  async saveAndRunInstaller(fileName: string, fileBase64: string): Promise<BridgeResult> {
    const invoke = getInvoke();
    if (!invoke) return { success: false, message: t('cockpit.ownTexts.notNative') };
    try {
      return { success: true, message: String((await invoke('save_and_run_installer', { fileName, fileBase64 })) ?? '') };
    } catch (error) {
      return { success: false, message: errorText(error) || t('cockpit.ownTexts.installerFailed') };
    }
  },

  /**
   * Saves an update package in Downloads next to what is there; resolves the path really written,
   * null without the native half; rejects with the native failure text.
   */
  async saveUpdatePackage(fileName: string, fileBase64: string): Promise<string | null> {
    const invoke = getInvoke();
    if (!invoke) return null;
    try {
      return String((await invoke('save_update_package', { fileName, fileBase64 })) ?? '');
    } catch (error) {
      throw new Error(errorText(error) || 'save_update_package failed');
    }
  },

  async openDownloadsFolder(): Promise<void> {
    const invoke = getInvoke();
    if (!invoke) return;
    try {
      await invoke('open_downloads_folder');
    } catch (error) {
      console.warn('open_downloads_folder failed:', errorText(error));
    }
  },

  async injectImageSkill(
    clientId: string,
    gatewayUrl: string,
    apiKey: string,
    defaultTextModel?: string | null,
  ): Promise<BridgeResult> {
    const invoke = getInvoke();
    if (!invoke) return desktopRequired();
    try {
      const steps = await invoke('inject_image_skill', {
        clientId,
        gatewayUrl,
        apiKey,
        defaultTextModel: defaultTextModel ?? null,
      });
      return { success: true, message: t('cockpit.ownTexts.skillInjected', { client: upper(clientId) }), steps: stepList(steps) };
    } catch (error) {
      return { success: false, message: errorText(error) || t('cockpit.ownTexts.skillFailed') };
    }
  },

  async restoreImageSkill(clientId: string): Promise<BridgeResult> {
    const invoke = getInvoke();
    if (!invoke) return desktopRequired();
    try {
      await invoke('restore_image_skill', { clientId });
      return { success: true, message: t('cockpit.ownTexts.skillRemoved', { client: upper(clientId) }) };
    } catch (error) {
      return { success: false, message: errorText(error) || t('cockpit.ownTexts.restoreFailed') };
    }
  },

  async checkImageSkillStatus(clientId: string): Promise<boolean> {
    const invoke = getInvoke();
    if (!invoke) return false;
    try {
      return (await invoke('check_image_skill_status', { clientId })) === true;
    } catch {
      return false;
    }
  },

  // ------------------------------------------------------------ diagnostics, Codex catalogue
  /**
   * Reads what a client's configuration holds and compares it with the expected gateway and key.
   * Null without the native half (nothing can be read) or when the command fails.
   */
  async checkClientConfiguration(
    clientId: string,
    gatewayUrl: string,
    apiKey: string,
    brandId?: string | null,
  ): Promise<ClientConfigCheck | null> {
    const invoke = getInvoke();
    if (!invoke) return null;
    try {
      const r = (await invoke('check_client_configuration', { clientId, gatewayUrl, apiKey, brandId: brandId ?? null })) as Record<string, unknown>;
      return {
        clientId: typeof r?.client_id === 'string' ? r.client_id : clientId,
        found: r?.found === true,
        configPath: typeof r?.config_path === 'string' ? r.config_path : '',
        gatewayUrl: typeof r?.gateway_url === 'string' ? r.gateway_url : '',
        gatewayMatches: r?.gateway_matches === true,
        keyMatches: r?.key_matches === true,
        keyHint: typeof r?.key_hint === 'string' ? r.key_hint : '',
      };
    } catch (error) {
      console.warn('check_client_configuration failed:', errorText(error));
      return null;
    }
  },

  /** Codex's model-catalogue setting; null without the native half or when it cannot be read. */
  async loadCodexModelCatalog(brandId?: string | null): Promise<CodexCatalogState | null> {
    const invoke = getInvoke();
    if (!invoke) return null;
    try {
      return catalogState(await invoke('load_codex_model_catalog', { brandId: brandId ?? null }));
    } catch (error) {
      console.warn('load_codex_model_catalog failed:', errorText(error));
      return null;
    }
  },

  /** Adds (enabled) or removes the model-catalogue key in Codex's config.toml. */
  async setCodexModelCatalog(enabled: boolean, brandId?: string | null): Promise<CatalogChange> {
    const invoke = getInvoke();
    if (!invoke) return { ok: false, message: t('cockpit.ownTexts.notNative') };
    try {
      return { ok: true, state: catalogState(await invoke('set_codex_model_catalog', { enabled, brandId: brandId ?? null })) };
    } catch (error) {
      return { ok: false, message: errorText(error) || t('cockpit.ownTexts.catalogFailed') };
    }
  },
};
