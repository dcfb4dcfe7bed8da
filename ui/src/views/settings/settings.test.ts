import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n';
import { acceptablePort, buildContactEntries, maskedPlanKey } from './contacts';
import { loadLocale } from '../../i18n';

describe('port check', () => {
  it.each([
    ['1024', null],
    ['1025', 1025],
    ['65535', 65535],
    ['65536', null],
    ['', null],
    ['80', null],
    ['19810.5', null],
    ['abc', null],
    [' 20000 ', 20000],
  ] as const)('%j gives %s', (text, port) => expect(acceptablePort(text)).toBe(port));
});

describe('community entries', () => {
  const tr = (locale: string) => (key: string) => translate(key, locale);

  it('replaces standard phrases by the language default and keeps custom titles', async () => {
    await loadLocale('en-US');
    const portal = {
      contacts: {
        qq_group: { title: '官方 QQ 交流群', tip: '第一时间更新动态 ~', number: '123456' },
        wechat_id: { title: '小助手', qrcode_url: 'https://x/qr.png', link: 'https://should.not/appear' },
        telegram: { title: '', enabled: true },
        qq_number: { number: '888', enabled: false },
        wechat_group: {},
      },
      support_telegram: '@vornic',
    };
    for (const [locale, qqTitle, qqTip] of [
      ['zh-CN', 'QQ 交流群', '官方技术社群'],
      ['en-US', 'QQ Group', 'Official tech community'],
    ]) {
      const entries = buildContactEntries(portal, tr(locale));
      const byKey = Object.fromEntries(entries.map((e) => [e.key, e]));
      expect(byKey.qq_group).toMatchObject({ title: qqTitle, tip: qqTip, number: '123456', enabled: true });
      expect(byKey.wechat_id).toMatchObject({ title: '小助手', link: '', enabled: true });
      expect(byKey.telegram).toMatchObject({ number: '@vornic', link: '@vornic', enabled: true });
      expect(byKey.qq_number.enabled).toBe(false);
      expect(byKey.wechat_group.enabled).toBe(false);
      expect(byKey.telegram_group.enabled).toBe(false);
    }
  });

  it('a standard phrase with the brand written in, or our own Chinese default, is not a custom text', async () => {
    await loadLocale('en-US');
    const portal = {
      contacts: {
        qq_group: { title: 'Vornic AI 官方技术交流群', number: '1' },
        telegram: { title: 'Telegram 客服', tip: '7x24 全球客服支持', number: '@x' },
        telegram_group: { title: 'Vornic AI Global', number: '@y' },
      },
    };
    const byKey = Object.fromEntries(buildContactEntries(portal, tr('en-US')).map((e) => [e.key, e]));
    expect(byKey.qq_group.title).toBe('QQ Group');
    expect(byKey.telegram).toMatchObject({ title: 'Telegram Support', tip: '24/7 global support' });
    expect(byKey.telegram_group.title).toBe('Vornic AI Global');
  });

  it('no contacts: nothing enabled (the panel is absent)', () => {
    expect(buildContactEntries({}, tr('zh-CN')).some((e) => e.enabled)).toBe(false);
    expect(buildContactEntries(null, tr('zh-CN')).some((e) => e.enabled)).toBe(false);
  });

  it('masks a key as 12 characters and 16 dots', () => {
    expect(maskedPlanKey('sk-vn-demo-key-0001')).toBe('sk-vn-demo-k' + '•'.repeat(16));
  });
});
