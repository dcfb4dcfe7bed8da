// The native half's Chinese failure texts reach the person in the page's language: known texts by
// their dictionary entry (nested reasons too), anything else unchanged; zh-CN shows them as sent.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { loadLocale, resetI18nForTests, setLocale } from '../i18n';
import zhCN from '../i18n/locales/zh-CN';
import { NativeBridge } from './native';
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
