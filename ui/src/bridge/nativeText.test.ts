// The native half's Chinese failure texts reach the person in the page's language: known texts by
// their dictionary entry (nested reasons too), anything else unchanged; zh-CN shows them as sent.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { loadLocale, resetI18nForTests, setLocale } from '../i18n';
import zhCN from '../i18n/locales/zh-CN';
import { getLocalGatewayStatus } from './gateway';
import { NativeBridge } from './native';
import { requestLog } from './proxy';
import { nativeText } from './nativeText';

const HAN = /[\u3400-\u9fff]/;

beforeAll(async () => {
  resetI18nForTests();
  await Promise.all([loadLocale('en-US'), loadLocale('zh-TW')]);
});
afterAll(() => setLocale('zh-CN'));

// [what the native half sends, English, Traditional Chinese]
const TEXTS: Array<[string, string, string]> = [
  ['未在本机检测到【Codex Desktop】的桌面安装路径，请先下载安装', 'No desktop installation of Codex Desktop was found on this computer. Please download and install it first.', '未在本機偵測到【Codex Desktop】的桌面安裝路徑，請先下載安裝'],
  ['启动客户端失败 (C:\\Program Files (x86)\\Codex\\Codex.exe): 地址为空', 'Could not start the client (C:\\Program Files (x86)\\Codex\\Codex.exe): The address is empty', '啟動用戶端失敗 (C:\\Program Files (x86)\\Codex\\Codex.exe): 網址為空'],
  ['写入 config.toml 失败: Permission denied', 'Could not write config.toml: Permission denied', '寫入 config.toml 失敗: Permission denied'],
  ['端口 127.0.0.1:19810 已被其他程序占用，本地网关无法启动 (请换一个端口或关闭占用它的程序)', 'Port 127.0.0.1:19810 is used by another program; the local gateway cannot start (choose another port or close that program)', '連接埠 127.0.0.1:19810 已被其他程式占用，本機閘道無法啟動 (請換一個連接埠或關閉占用它的程式)'],
  ['命令 launch_client 执行失败: 目标可执行文件或快捷方式不存在: /opt/x', 'The command launch_client failed: The program or shortcut does not exist: /opt/x', '命令 launch_client 執行失敗: 目標執行檔或捷徑不存在: /opt/x'],
  ['命令 launch_client 执行失败', 'The command launch_client failed', '命令 launch_client 執行失敗'],
  ['保存更新包失败: 下载目录不存在: /home/u/Downloads', 'Could not save the update package: The Downloads folder does not exist: /home/u/Downloads', '儲存更新檔失敗: 下載資料夾不存在: /home/u/Downloads'],
  ['本地网关无法监听 0.0.0.0:19810: Address family not supported', 'The local gateway cannot listen on 0.0.0.0:19810: Address family not supported', '本機閘道無法監聽 0.0.0.0:19810: Address family not supported'],
  // argument checks, nested reasons and item positions included
  ['命令 launch_client_app 的参数 clientId 无效: 需要字符串, 实际为 number', 'The command launch_client_app got an invalid clientId argument: A string is expected, got number', '命令 launch_client_app 的參數 clientId 無效: 需要字串, 實際為 number'],
  ['命令 update_tray_quota 的参数 status 无效: 缺少必填参数 (需要字符串)', 'The command update_tray_quota got an invalid status argument: A required argument is missing (a string is expected)', '命令 update_tray_quota 的參數 status 無效: 缺少必填參數 (需要字串)'],
  ['命令 inject_client_configuration 的参数 models 无效: 第 2 项的 id 需要字符串, 实际为 null', 'The command inject_client_configuration got an invalid models argument: Item 2: its id must be a string, got null', '命令 inject_client_configuration 的參數 models 無效: 第 2 項的 id 需要字串, 實際為 null'],
  ['命令 detect_installed_clients 的参数 customPaths.codex 无效: 不能包含控制字符 (U+000A)', 'The command detect_installed_clients got an invalid customPaths.codex argument: Must not contain control characters (U+000A)', '命令 detect_installed_clients 的參數 customPaths.codex 無效: 不能包含控制字元 (U+000A)'],
  // the local gateway's upstream failures (request log, status)
  ['无法连接上游网关 gw.example.com:443: Connection refused', 'Cannot connect to the upstream gateway gw.example.com:443: Connection refused', '無法連線上游閘道 gw.example.com:443: Connection refused'],
  ['与上游网关 gw.example.com 的 TLS 握手失败: certificate verify failed', 'The TLS handshake with the upstream gateway gw.example.com failed: certificate verify failed', '與上游閘道 gw.example.com 的 TLS 交握失敗: certificate verify failed'],
  ['上游网关地址无效: 只支持 http:// 或 https:// 地址', 'Invalid upstream gateway address: only http:// or https:// addresses are supported', '上游閘道位址無效: 只支援 http:// 或 https:// 位址'],
  ['上游网关没有应答: 连接超时', 'The upstream gateway did not answer: The connection timed out', '上游閘道沒有回應: 連線逾時'],
  // settings-file problems, alone, refused for saving, and joined to another problem
  ['设置文件不是有效的 JSON: /home/u/.config/vornic-ai/settings.json (未覆盖)', 'The settings file is not valid JSON: /home/u/.config/vornic-ai/settings.json (left as it is)', '設定檔不是有效的 JSON: /home/u/.config/vornic-ai/settings.json (未覆寫)'],
  ['设置文件无法读取 (Permission denied): /h/s.json; 本地密钥暂存于内存, 设置不会被保存', 'The settings file cannot be read (Permission denied): /h/s.json; the local key is kept in memory only; settings are not saved', '設定檔無法讀取 (Permission denied): /h/s.json; 本機金鑰暫存於記憶體, 設定不會被儲存'],
  ['端口 127.0.0.1:19810 已被其他程序占用，本地网关无法启动 (请换一个端口或关闭占用它的程序); 设置文件不是普通文件: /h/s.json', 'Port 127.0.0.1:19810 is used by another program; the local gateway cannot start (choose another port or close that program); The settings file is not a regular file: /h/s.json', '連接埠 127.0.0.1:19810 已被其他程式占用，本機閘道無法啟動 (請換一個連接埠或關閉占用它的程式); 設定檔不是一般檔案: /h/s.json'],
  // not one of the native half's texts: shown as it came
  ['Permission denied', 'Permission denied', 'Permission denied'],
];

describe('native failure texts', () => {
  it.each(TEXTS)('%s', (sent, en, tw) => {
    setLocale('zh-CN');
    expect(nativeText(sent)).toBe(sent);
    setLocale('en-US');
    expect(nativeText(sent)).toBe(en);
    setLocale('zh-TW');
    expect(nativeText(sent)).toBe(tw);
  });

  it('reach a launch failure in English through the bridge', async () => {
    setLocale('en-US');
    const shell = globalThis as { __VORNIC__?: unknown };
    shell.__VORNIC__ = {
      invoke: async () => {
        throw '未在本机检测到【Claude Code】，请先安装 (npm install -g @anthropic-ai/claude-code)';
      },
    };
    try {
      const r = await NativeBridge.launchClient('claude-code', null);
      expect(r.success).toBe(false);
      expect(r.message).toBe('Claude Code was not found on this computer. Install it first (npm install -g @anthropic-ai/claude-code).');
      expect(r.message).not.toMatch(HAN);
    } finally {
      delete shell.__VORNIC__;
    }
  });
});

describe('gateway records', () => {
  it('show the status error and each log entry error in the page language', async () => {
    setLocale('en-US');
    const shell = globalThis as { __VORNIC__?: unknown };
    shell.__VORNIC__ = {
      invoke: async (command: string) => {
        if (command === 'local_gateway_status') return { running: false, error: '设置文件不是普通文件: /h/s.json' };
        return {
          entries: [
            { id: 1, status: 502, error: '上游网关的应答中断: end of stream' },
            { id: 2, status: 200, error: '' },
          ],
        };
      },
    };
    try {
      expect((await getLocalGatewayStatus())?.error).toBe('The settings file is not a regular file: /h/s.json');
      expect((await requestLog())?.map((e) => e.error)).toEqual(["The upstream gateway's answer broke off: end of stream", '']);
    } finally {
      delete shell.__VORNIC__;
    }
  });
});

/** The native half's sources (C++), as one text. */
function nativeSources(dir = join(__dirname, '../../../src')): string {
  return readdirSync(dir)
    .map((name) => {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) return nativeSources(path);
      return /\.(cpp|h)$/.test(name) ? readFileSync(path, 'utf8') : '';
    })
    .join('\n');
}

describe('the native texts the page knows', () => {
  // A wording changed in the native half would no longer be recognised and would reach English
  // pages in Chinese: every fixed piece of each known text must still be in its sources.
  const sources = nativeSources();
  it.each(Object.entries(zhCN.cockpit.nativeTexts))('%s is still what the native half writes', (_key, text) => {
    const pieces = text.split(/\{\w+\}/).filter((piece) => piece.length > 0);
    expect(pieces.filter((piece) => !sources.includes(piece))).toEqual([]);
  });
});
