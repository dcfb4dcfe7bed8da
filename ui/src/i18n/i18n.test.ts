import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage, StorageKeys } from '../api/storage';
import {
  getBrandName,
  getLocale,
  loadLocale,
  LOCALES,
  resetI18nForTests,
  setBrandName,
  setLocale,
  subscribe,
  translate,
} from './index';
import zhCN from './locales/zh-CN';
import zhTW from './locales/zh-TW';
import enUS from './locales/en-US';

let store: MemoryStorage;
beforeEach(async () => {
  store = new MemoryStorage();
  setStorage(store);
  resetI18nForTests();
  await Promise.all(LOCALES.map((l) => loadLocale(l.code)));
});
afterEach(() => setStorage(undefined));

function keysOf(node: unknown, prefix = ''): string[] {
  if (typeof node !== 'object' || node === null) return [prefix];
  return Object.entries(node).flatMap(([k, v]) => keysOf(v, prefix ? `${prefix}.${k}` : k));
}

describe('dictionaries', () => {
  it('hold the same keys in all three languages', () => {
    const base = keysOf(zhCN).sort();
    expect(keysOf(zhTW).sort()).toEqual(base);
    expect(keysOf(enUS).sort()).toEqual(base);
  });

  it.each(['cockpit.header', 'cockpit.sidebar', 'cockpit.statusBar', 'cockpit.alerts', 'common'])('have the %s group', (group) => {
    const [a, b] = group.split('.');
    const node = (b ? (zhCN as Record<string, Record<string, unknown>>)[a][b] : (zhCN as Record<string, unknown>)[a]) as object;
    const sizes: Record<string, number> = {
      'cockpit.header': 20,
      'cockpit.sidebar': 11,
      'cockpit.statusBar': 8,
      'cockpit.alerts': 7,
      common: 20,
    };
    expect(Object.keys(node)).toHaveLength(sizes[group]);
  });

  it.each([
    ['cockpit.sidebar.plans', '我的套餐', '我的方案', 'My Plans'],
    ['cockpit.sidebar.transactions', '资金流水', '資金明細', 'Transactions'],
    ['cockpit.header.close', '关闭 (收起至托盘)', '關閉 (收起至系統匣)', 'Close (Minimize to Tray)'],
    ['cockpit.alerts.codeInvalid', '卡密无效或已被使用，请核对后再试。', '卡密無效或已被使用，請核對後再試。', 'Code is invalid or already used. Please check and try again.'],
    ['cockpit.statusBar.runningEndpoint', '网关运行中: {endpoint}', '閘道運行中: {endpoint}', 'Gateway Running: {endpoint}'],
    ['cockpit.notifications.unreadCount', '{count} 条未读', '{count} 條未讀', '{count} unread'],
  ])('render %s in each language', (key, cn, tw, en) => {
    const raw = { brand: '' };
    expect(translate(key, 'zh-CN', raw)).toBe(cn);
    expect(translate(key, 'zh-TW', raw)).toBe(tw);
    expect(translate(key, 'en-US', raw)).toBe(en);
  });
});

describe('translate', () => {
  it('gives the key itself for a missing key or a group', () => {
    expect(translate('cockpit.nothing.here', 'zh-CN')).toBe('cockpit.nothing.here');
    expect(translate('cockpit.header', 'zh-CN')).toBe('cockpit.header');
    expect(translate('cockpit.header.close.more', 'zh-CN')).toBe('cockpit.header.close.more');
    expect(translate('toString', 'zh-CN')).toBe('toString');
  });

  it('uses zh-CN for a locale without a dictionary', () => {
    expect(translate('cockpit.sidebar.plans', 'fr-FR')).toBe('我的套餐');
  });

  it('fills placeholders, the brand last', () => {
    expect(translate('cockpit.alerts.redeemPlanSuccess', 'zh-CN', { plan: 'Pro 月卡' })).toBe('🎉 成功核销兑换码，已为您开通【Pro 月卡】！');
    expect(translate('cockpit.alerts.redeemBalanceSuccess', 'en-US', { amount: '5.00', balance: '7.50' })).toBe(
      '🎉 Redeemed $5.00 USD credit! Current balance: $7.50.',
    );
    expect(translate('cockpit.plans.loginFirstTitle', 'zh-TW')).toBe('請先登入 Vornic AI 用戶端');
    expect(translate('cockpit.alerts.trialGrantFailed', 'zh-CN', { error: 'see {brand}', brand: 'Acme' })).toBe('开通体验套餐失败: see Acme');
  });

  it('replaces Halvex by the brand, and leaves it when the brand is Halvex or empty', () => {
    expect(translate('cockpit.header.appName', 'zh-CN', { brand: 'Acme' })).toBe('Acme 中控台');
    setBrandName('  Nimbus  ');
    expect(getBrandName()).toBe('Nimbus');
    expect(translate('cockpit.plans.loginFirstTitle', 'en-US')).toBe('Please Sign In to Nimbus');
    setBrandName('   ');
    expect(getBrandName()).toBe('Nimbus');
  });
});

describe('Halvex replacement on a text that names it', () => {
  it('works on any dictionary text', async () => {
    const mod = await import('./locales/zh-CN');
    const dict = mod.default as unknown as { common: Record<string, string> };
    const before = dict.common.confirm;
    dict.common.confirm = 'Halvex 官方 · {brand} 官方';
    try {
      expect(translate('common.confirm', 'zh-CN', { brand: 'Acme' })).toBe('Acme 官方 · Acme 官方');
      expect(translate('common.confirm', 'zh-CN', { brand: 'Halvex' })).toBe('Halvex 官方 · Halvex 官方');
      expect(translate('common.confirm', 'zh-CN', { brand: '' })).toBe('Halvex 官方 ·  官方');
    } finally {
      dict.common.confirm = before;
    }
  });
});

describe('locale store', () => {
  it('starts in zh-CN for an unknown stored code', () => {
    store.setItem(StorageKeys.locale, 'fr-FR');
    resetI18nForTests();
    expect(getLocale()).toBe('zh-CN');
  });

  it('starts in a stored known code', () => {
    store.setItem(StorageKeys.locale, 'en-US');
    resetI18nForTests();
    expect(getLocale()).toBe('en-US');
  });

  it('stores a new code and tells subscribers once', () => {
    const seen = vi.fn();
    const off = subscribe(seen);
    setLocale('zh-TW');
    setLocale('zh-TW');
    expect(getLocale()).toBe('zh-TW');
    expect(store.getItem(StorageKeys.locale)).toBe('zh-TW');
    expect(seen).toHaveBeenCalledTimes(1);
    off();
  });
});

describe('switching to a language not loaded yet', () => {
  it('tells subscribers once its dictionary has arrived', async () => {
    resetI18nForTests();
    const seen = vi.fn(() => translate('cockpit.sidebar.plans', getLocale()));
    const off = subscribe(seen);
    setLocale('en-US');
    expect(getLocale()).toBe('en-US');
    await vi.waitFor(() => expect(seen).toHaveBeenCalled());
    expect(seen).toHaveLastReturnedWith('My Plans');
    off();
  });
});

describe('zh-TW terms', () => {
  // one word each for the gateway, the client program and the port, everywhere in Traditional Chinese
  const texts = (node: unknown): string[] =>
    typeof node === 'string' ? [node] : node && typeof node === 'object' ? Object.values(node).flatMap(texts) : [];
  it.each([
    ['網關', '閘道'],
    ['客戶端', '用戶端'],
    ['埠號', '連接埠'],
  ])('never %s (always %s)', (avoided, used) => {
    const all = texts(zhTW);
    expect(all.filter((s) => s.includes(avoided))).toEqual([]);
    expect(all.some((s) => s.includes(used))).toBe(true);
  });
});
