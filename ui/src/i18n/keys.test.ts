// Every dictionary key the sources use must exist, as a text, in all three dictionaries. Keys are
// found by scanning the sources for t('…') / t("…") calls (including `translate(…)`), and for the
// key strings the frame builds from known parts.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import zhCN from './locales/zh-CN';
import zhTW from './locales/zh-TW';
import enUS from './locales/en-US';

const SRC = join(__dirname, '..');

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

const KEY = /(?:\bt|\btranslate)\(\s*(['"])([A-Za-z][\w-]*(?:\.[\w-]+)+)\1/g;
// Keys named as plain strings in tables (for example `title: 'cockpit.settings.qqGroupDefault'`).
const KEY_LITERAL = /(['"])((?:cockpit|common)\.[A-Za-z][\w-]*(?:\.[\w-]+)+)\1/g;

export function usedKeys(): Map<string, string[]> {
  const found = new Map<string, string[]>();
  for (const file of sourceFiles(SRC)) {
    const text = readFileSync(file, 'utf8');
    for (const re of [KEY, KEY_LITERAL]) {
      for (const m of text.matchAll(re)) {
        const list = found.get(m[2]) ?? [];
        list.push(file.slice(SRC.length + 1));
        found.set(m[2], list);
      }
    }
  }
  // keys built from parts
  for (const tab of ['plans', 'shop', 'transactions', 'analytics', 'notifications', 'requests', 'settings', 'wallet-recharge', 'support-chat']) {
    found.set(`cockpit.frame.tabTitle.${tab}`, ['views/frame/PendingView.tsx']);
  }
  for (const tab of ['plans', 'shop', 'transactions', 'analytics', 'notifications', 'requests', 'settings']) {
    found.set(`cockpit.sidebar.${tab}`, ['views/Sidebar.tsx']);
  }
  return found;
}

function lookup(dict: unknown, key: string): unknown {
  let node = dict;
  for (const part of key.split('.')) {
    if (!node || typeof node !== 'object' || !Object.prototype.hasOwnProperty.call(node, part)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return node;
}

describe('dictionary keys used by the sources', () => {
  const used = usedKeys();

  it('finds the keys (the scan works)', () => {
    expect(used.has('cockpit.header.loginRegister')).toBe(true);
    expect(used.size).toBeGreaterThan(50);
  });

  it.each([
    ['zh-CN', zhCN],
    ['zh-TW', zhTW],
    ['en-US', enUS],
  ])('%s has a text for every key used', (_name, dict) => {
    const missing = [...used.entries()]
      .filter(([key]) => typeof lookup(dict, key) !== 'string')
      .map(([key, files]) => `${key} (${[...new Set(files)].join(', ')})`);
    expect(missing).toEqual([]);
  });
});
