import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage, StorageKeys } from '../api/storage';
import { NativeBridge } from './native';

type Handler = (args: Record<string, unknown>) => unknown;

/** Installs a native half answering from a table; a thrown string becomes the rejection text. */
function installNative(handlers: Record<string, Handler>) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  (globalThis as Record<string, unknown>).__VORNIC__ = {
    invoke: (command: string, args: Record<string, unknown>) => {
      calls.push([command, args]);
      const h = handlers[command];
      if (!h) return Promise.reject(`unknown command ${command}`);
      try {
        return Promise.resolve(h(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
  };
  return calls;
}

const fail = (text: string) => () => {
  throw text;
};

let store: MemoryStorage;
beforeEach(() => {
  store = new MemoryStorage();
  setStorage(store);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  delete (globalThis as Record<string, unknown>).__VORNIC__;
  setStorage(undefined);
  vi.useRealTimers();
});

const DESKTOP_REQUIRED = '需要桌面客户端：此处未做任何更改，该操作仅能在 Vornic AI 桌面客户端中完成。';

describe('without the native half', () => {
  it('answers the read-only operations with nothing found', async () => {
    expect(NativeBridge.isNative()).toBe(false);
    expect(await NativeBridge.detectClients()).toBeNull();
    expect(await NativeBridge.pickClientExecutable('Codex')).toBeNull();
    expect(await NativeBridge.scanRunningClient('codex')).toBeNull();
    expect(await NativeBridge.loadCodexQuickConfig()).toEqual({ contextWindow1m: false, autoCompactLimit: 900000 });
    expect(await NativeBridge.checkImageSkillStatus('codex')).toBe(false);
    expect(await NativeBridge.runExistingInstaller('a.exe')).toEqual({ success: false, message: '非原生客户端环境' });
    expect(await NativeBridge.saveAndRunInstaller('a.exe', 'AA==')).toEqual({ success: false, message: '非原生客户端环境' });
  });

  // A browser cannot write a client's files, start or stop it: each such operation says so and
  // reports no success, no steps and no counts.
  it.each([
    ['inject', () => NativeBridge.injectClientConfig('codex', 'https://gw/v1', 'sk-12345678abc', null, 'acme', 'Acme')],
    ['launch', () => NativeBridge.launchClient('opencode')],
    ['inject image skill', () => NativeBridge.injectImageSkill('claude', 'g', 'k')],
    ['restore image skill', () => NativeBridge.restoreImageSkill('claude')],
  ])('%s says the desktop app is needed', async (_name, call) => {
    expect(await call()).toEqual({ success: false, message: DESKTOP_REQUIRED });
  });

  it('repair counts nothing and reports no success', async () => {
    expect(await NativeBridge.repairCodexVisibility('acme')).toEqual({ success: false, message: DESKTOP_REQUIRED, rows: 0, files: 0 });
  });

  it('stopping a client or saving a Codex setting reports failure', async () => {
    expect(await NativeBridge.killClient('codex')).toBe(false);
    expect(await NativeBridge.saveCodexQuickConfig(true)).toBe(false);
    expect(console.log).not.toHaveBeenCalled();
  });

  it('logs the simulated window actions', async () => {
    await NativeBridge.minimizeWindow();
    await NativeBridge.toggleMaximizeWindow();
    await NativeBridge.closeWindow();
    expect(console.log).toHaveBeenCalledWith('[Web模拟] 窗口最小化');
    expect(console.log).toHaveBeenCalledWith('[Web模拟] 窗口最大化切换');
    expect(console.log).toHaveBeenCalledWith('[Web模拟] 窗口关闭');
  });
});

describe('with the native half', () => {
  it('passes results through in the page shapes', async () => {
    const calls = installNative({
      detect_installed_clients: () => [{ id: 'codex', installed: true }],
      pick_client_executable: () => '',
      detect_running_client_process: () => 'C:\\Codex\\Codex.exe',
      kill_client_process: () => false,
      inject_client_configuration: () => ['写入 config.toml', '写入 auth.json'],
      repair_codex_session_visibility: () => ({ success: true, message: 'ok', rows: 3, files: 2 }),
      load_codex_quick_config: () => ({ context_window_1m: true, auto_compact_limit: 800000 }),
      save_codex_quick_config: () => true,
      launch_client_app: () => '已通过快捷方式启动',
      run_installer_file: () => '已启动安装程序: C:\\x.exe',
      save_and_run_installer: () => '已成功启动安装包: C:\\y.exe',
      inject_image_skill: () => ['a'],
      restore_image_skill: () => ['b'],
      check_image_skill_status: () => true,
    });
    expect(NativeBridge.isNative()).toBe(true);
    store.setItem(StorageKeys.customPaths, JSON.stringify({ claude: 'D:\\Claude.exe' }));
    expect(await NativeBridge.detectClients()).toEqual([{ id: 'codex', installed: true }]);
    expect(calls.at(-1)).toEqual(['detect_installed_clients', { customPaths: { claude: 'D:\\Claude.exe' } }]);
    expect(await NativeBridge.pickClientExecutable('Codex')).toBeNull();
    expect(calls.at(-1)).toEqual(['pick_client_executable', { clientName: 'Codex' }]);
    expect(await NativeBridge.scanRunningClient('codex')).toBe('C:\\Codex\\Codex.exe');
    expect(await NativeBridge.killClient('codex')).toBe(false);
    expect(await NativeBridge.injectClientConfig('codex', 'https://gw/v1', 'sk', [{ id: 'm' }], 'vornic-ai', 'Vornic AI')).toEqual({
      success: true,
      message: 'CODEX 配置注入成功！',
      steps: ['写入 config.toml', '写入 auth.json'],
    });
    expect(calls.at(-1)).toEqual([
      'inject_client_configuration',
      { clientId: 'codex', gatewayUrl: 'https://gw/v1', apiKey: 'sk', models: [{ id: 'm' }], brandId: 'vornic-ai', brandName: 'Vornic AI' },
    ]);
    await NativeBridge.injectClientConfig('claude', 'g', 'k');
    expect(calls.at(-1)?.[1]).toMatchObject({ models: null, brandId: null, brandName: null });
    expect(await NativeBridge.repairCodexVisibility()).toEqual({ success: true, message: 'ok', rows: 3, files: 2 });
    expect(calls.at(-1)).toEqual(['repair_codex_session_visibility', { brandId: null }]);
    expect(await NativeBridge.loadCodexQuickConfig()).toEqual({ contextWindow1m: true, autoCompactLimit: 800000 });
    expect(await NativeBridge.saveCodexQuickConfig({ contextWindow1m: true })).toBe(true);
    expect(calls.at(-1)).toEqual(['save_codex_quick_config', { config: { context_window_1m: true, auto_compact_limit: 900000 } }]);
    expect(await NativeBridge.launchClient('claude')).toEqual({ success: true, message: '已通过快捷方式启动' });
    expect(calls.at(-1)).toEqual(['launch_client_app', { clientId: 'claude', customPath: 'D:\\Claude.exe' }]);
    await NativeBridge.launchClient('codex');
    expect(calls.at(-1)).toEqual(['launch_client_app', { clientId: 'codex', customPath: null }]);
    await NativeBridge.launchClient('codex', 'E:\\c.exe');
    expect(calls.at(-1)?.[1]).toEqual({ clientId: 'codex', customPath: 'E:\\c.exe' });
    expect(await NativeBridge.runExistingInstaller('x.exe')).toEqual({ success: true, message: '已启动安装程序: C:\\x.exe' });
    expect(await NativeBridge.saveAndRunInstaller('y.exe', 'AA==')).toEqual({ success: true, message: '已成功启动安装包: C:\\y.exe' });
    expect(calls.at(-1)).toEqual(['save_and_run_installer', { fileName: 'y.exe', fileBase64: 'AA==' }]);
    expect(await NativeBridge.injectImageSkill('codex', 'g', 'k', 'gpt-6-astra')).toEqual({
      success: true,
      message: '已成功为 CODEX 注入生图技能与配置！',
      steps: ['a'],
    });
    expect(calls.at(-1)?.[1]).toEqual({ clientId: 'codex', gatewayUrl: 'g', apiKey: 'k', defaultTextModel: 'gpt-6-astra' });
    expect(await NativeBridge.restoreImageSkill('codex')).toEqual({ success: true, message: '已成功移除 CODEX 生图技能并恢复默认配置！' });
    expect(await NativeBridge.checkImageSkillStatus('codex')).toBe(true);
  });

  it('turns native failures into the failure results', async () => {
    installNative({
      detect_installed_clients: fail('boom'),
      pick_client_executable: fail('打开系统文件选择框失败: x'),
      detect_running_client_process: fail('探测进程失败: x'),
      kill_client_process: fail('x'),
      inject_client_configuration: fail('写入 config.toml 失败: 拒绝访问'),
      repair_codex_session_visibility: fail(''),
      load_codex_quick_config: fail('无法获取用户主目录'),
      save_codex_quick_config: fail('missing field `auto_compact_limit`'),
      launch_client_app: fail('未识别的客户端 ID: foo'),
      run_installer_file: fail(''),
      save_and_run_installer: fail('Base64数据解析异常'),
      inject_image_skill: fail(''),
      restore_image_skill: fail(''),
      check_image_skill_status: fail('x'),
      open_external_url: fail('无法打开浏览器: x'),
    });
    const opened = vi.fn();
    vi.stubGlobal('open', opened);
    expect(await NativeBridge.detectClients({})).toBeNull();
    expect(await NativeBridge.pickClientExecutable('Codex')).toBeNull();
    expect(console.warn).toHaveBeenCalledWith('调用系统文件选择器失败:', '打开系统文件选择框失败: x');
    expect(await NativeBridge.scanRunningClient('codex')).toBeNull();
    expect(await NativeBridge.killClient('codex')).toBe(false); // a refused stop is not reported as done
    expect(await NativeBridge.injectClientConfig('codex', 'g', 'k')).toEqual({
      success: false,
      message: '写入 config.toml 失败: 拒绝访问',
      steps: ['写入配置文件失败'],
    });
    expect(await NativeBridge.repairCodexVisibility('x')).toEqual({ success: false, message: '修复会话可见性发生异常', rows: 0, files: 0 });
    expect(await NativeBridge.loadCodexQuickConfig()).toEqual({ contextWindow1m: false, autoCompactLimit: 900000 });
    expect(await NativeBridge.saveCodexQuickConfig(false)).toBe(false);
    expect(await NativeBridge.launchClient('foo')).toEqual({ success: false, message: '未识别的客户端 ID: foo' });
    expect(await NativeBridge.runExistingInstaller('x')).toEqual({ success: false, message: '本地未找到安装包' });
    expect(await NativeBridge.saveAndRunInstaller('x', '!')).toEqual({ success: false, message: 'Base64数据解析异常' });
    expect(await NativeBridge.injectImageSkill('codex', 'g', 'k')).toEqual({ success: false, message: '生图技能注入失败' });
    expect(await NativeBridge.restoreImageSkill('codex')).toEqual({ success: false, message: '恢复默认配置失败' });
    expect(await NativeBridge.checkImageSkillStatus('codex')).toBe(false);
    await NativeBridge.openExternalUrl('https://vendor.example/download');
    expect(opened).toHaveBeenCalledWith('https://vendor.example/download', '_blank');
    vi.unstubAllGlobals();
  });

  it('falls back to the shell drag call when the drag command fails', async () => {
    const drag = vi.fn();
    (globalThis as Record<string, unknown>).__VORNIC__ = {
      invoke: () => Promise.reject('no pointer grab'),
      startDragging: drag,
    };
    await NativeBridge.startDragging();
    expect(drag).toHaveBeenCalledTimes(1);
  });

  it('treats a broken shell global as no native half', async () => {
    (globalThis as Record<string, unknown>).__VORNIC__ = { invoke: 'not a function' };
    expect(NativeBridge.isNative()).toBe(false);
    expect(await NativeBridge.detectClients()).toBeNull();
  });
});

describe('custom paths, clipboard, platform', () => {
  it('reads a broken map as empty and overwrites it on save', () => {
    store.setItem(StorageKeys.customPaths, '{oops');
    expect(NativeBridge.getCustomPaths()).toEqual({});
    NativeBridge.saveCustomPath('codex', 'C:\\Codex.exe');
    NativeBridge.saveCustomPath('hermes', 'C:\\Hermes.exe');
    expect(JSON.parse(store.getItem(StorageKeys.customPaths) as string)).toEqual({ codex: 'C:\\Codex.exe', hermes: 'C:\\Hermes.exe' });
  });

  it('logs a failed save of a custom path', () => {
    setStorage(null);
    NativeBridge.saveCustomPath('codex', 'x');
    expect(console.error).toHaveBeenCalledWith('保存客户端自定义路径失败:', expect.any(Error));
  });

  it('copies through the clipboard interface, else through a hidden text area', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    expect(await NativeBridge.copyToClipboard('sk-1')).toBe(true);
    expect(writeText).toHaveBeenCalledWith('sk-1');

    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
    const exec = vi.fn().mockReturnValue(true);
    Object.defineProperty(document, 'execCommand', { value: exec, configurable: true });
    expect(await NativeBridge.copyToClipboard('sk-2')).toBe(true);
    expect(exec).toHaveBeenCalledWith('copy');
    expect(document.querySelector('textarea')).toBeNull();

    exec.mockReturnValue(false);
    expect(await NativeBridge.copyToClipboard('sk-3')).toBe(false);
    expect(console.error).toHaveBeenCalledWith('复制到剪贴板失败:', expect.any(Error));
  });

  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120', false, 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', true, 'macos'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', true, 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', false, 'linux'],
  ])('platform of %s', (ua, mac, platform) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
    expect(NativeBridge.isMac()).toBe(mac);
    expect(NativeBridge.getPlatform()).toBe(platform);
  });
});
