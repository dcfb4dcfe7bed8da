// The community contact entries of the settings view, built from the portal configuration.
import type { PortalConfig, PortalContact } from '../../api/types';
import { getBrandName, translate } from '../../i18n';

export type ContactKey = 'qq_group' | 'qq_number' | 'wechat_id' | 'wechat_group' | 'telegram' | 'telegram_group';

export const CONTACT_KEYS: readonly ContactKey[] = ['qq_group', 'qq_number', 'wechat_id', 'wechat_group', 'telegram', 'telegram_group'];

/** Dictionary keys of each entry's default title and tip. */
export const CONTACT_DEFAULTS: Record<ContactKey, { title: string; tip: string; icon: 'qq' | 'wechat' | 'telegram' }> = {
  qq_group: { title: 'cockpit.settings.qqGroupDefault', tip: 'cockpit.settings.qqGroupTipDefault', icon: 'qq' },
  qq_number: { title: 'cockpit.settings.qqNumberDefault', tip: 'cockpit.settings.qqNumberTipDefault', icon: 'qq' },
  wechat_id: { title: 'cockpit.settings.wechatIdDefault', tip: 'cockpit.settings.wechatIdTipDefault', icon: 'wechat' },
  wechat_group: { title: 'cockpit.settings.wechatGroupDefault', tip: 'cockpit.settings.wechatGroupTipDefault', icon: 'wechat' },
  telegram: { title: 'cockpit.settings.telegramDefault', tip: 'cockpit.settings.telegramTipDefault', icon: 'telegram' },
  telegram_group: { title: 'cockpit.settings.telegramGroupDefault', tip: 'cockpit.settings.telegramGroupTipDefault', icon: 'telegram' },
};

/** The portal's standard phrases: a title or tip containing one of them shows the dictionary default. */
export const STANDARD_PHRASES: Record<ContactKey, { titles: string[]; tips: string[] }> = {
  qq_group: { titles: ['Halvex 官方技术交流群', '官方 QQ 交流群', 'QQ 交流群'], tips: ['加入 QQ 交流群', '第一时间更新动态'] },
  qq_number: { titles: ['QQ 客服', '在线客服'], tips: ['工作日随时响应', '在线答疑'] },
  wechat_id: { titles: ['官方客服微信', '微信客服'], tips: ['扫码添加客服微信', '随时响应'] },
  wechat_group: { titles: ['官方微信交流群', '微信群'], tips: ['AI 开发者交流群', '探讨最新'] },
  telegram: { titles: ['Telegram 官方频道与客服', 'Telegram 官方频道'], tips: ['全球加速通道', '实时服务通知'] },
  telegram_group: { titles: ['Telegram 官方社群', 'Telegram 交流群'], tips: ['跨时区开发者交流', '全球技术响应'] },
};

export interface ContactEntry {
  key: ContactKey;
  title: string;
  tip: string;
  number: string;
  qrcodeUrl: string;
  link: string;
  icon: 'qq' | 'wechat' | 'telegram';
  enabled: boolean;
}

type Translate = (key: string) => string;

function pick(given: string | undefined, phrases: string[], fallback: string): string {
  const text = typeof given === 'string' ? given.trim() : '';
  if (!text || phrases.some((p) => p && text.includes(p))) return fallback;
  return text;
}

/**
 * The standard phrases of an entry, also with "Halvex" written as the current brand (the portal
 * writes its brand into them), plus the built-in Chinese default itself: a portal that repeats our
 * own default is not a custom text, so other languages show their own default.
 */
function phrasesOf(list: string[], defaultKey: string): string[] {
  const brandName = getBrandName();
  const withBrand = list.filter((p) => p.includes('Halvex')).map((p) => p.split('Halvex').join(brandName));
  return [...list, ...withBrand, translate(defaultKey, 'zh-CN', { brand: brandName })];
}

export function buildContactEntries(portal: PortalConfig | null | undefined, t: Translate): ContactEntry[] {
  const contacts = portal?.contacts ?? {};
  const supportTelegram = (portal?.support_telegram ?? '').trim();
  return CONTACT_KEYS.map((key) => {
    const c: PortalContact = (contacts as Record<string, PortalContact | undefined>)[key] ?? {};
    const defaults = CONTACT_DEFAULTS[key];
    let number = (c.number ?? '').trim();
    const qrcodeUrl = (c.qrcode_url ?? '').trim();
    let link = (c.link ?? '').trim();
    if (key === 'telegram') {
      number = number || supportTelegram;
      link = link || number || supportTelegram;
    } else if (key === 'telegram_group') {
      link = link || number;
    } else if (key === 'wechat_id' || key === 'wechat_group') {
      link = '';
    }
    const hasTarget = Boolean(number || qrcodeUrl || (key === 'telegram' && supportTelegram));
    return {
      key,
      title: pick(c.title, phrasesOf(STANDARD_PHRASES[key].titles, defaults.title), t(defaults.title)),
      tip: pick(c.tip, phrasesOf(STANDARD_PHRASES[key].tips, defaults.tip), t(defaults.tip)),
      number,
      qrcodeUrl,
      link,
      icon: defaults.icon,
      enabled: c.enabled !== false && hasTarget,
    };
  });
}

/** A port the local gateway may use: a whole number above 1024 and at most 65535, else null. */
export function acceptablePort(text: string | number): number | null {
  const value = typeof text === 'number' ? text : Number(String(text).trim());
  if (!Number.isInteger(value) || value <= 1024 || value > 65535) return null;
  return value;
}

/** The key as shown until revealed: its first 12 characters and 16 dots. */
export function maskedPlanKey(key: string): string {
  return key ? `${key.slice(0, 12)}${'•'.repeat(16)}` : '';
}
