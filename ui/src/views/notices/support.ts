// The support surfaces' entries, built from the portal configuration.
import type { PortalConfig, PortalContact } from '../../api/types';
import { brand as builtInBrand } from '../../i18n/brand';

export type SupportKey = 'wechat_id' | 'wechat_group' | 'qq_group' | 'telegram' | 'email';

export interface SupportEntry {
  key: SupportKey;
  tabKey: string;
  tagKey: string;
  title: string;
  subtitle: string;
  number: string;
  qr: string;
  link: string;
}

type Translate = (key: string, params?: Record<string, string | number>) => string;

/** The portal's brand name, else the program's own built-in brand. */
export function brandOf(portal: PortalConfig | null | undefined): string {
  return portal?.brand_name?.trim() || builtInBrand.brandName;
}

export function brandSlug(brand: string): string {
  return brand.toLowerCase().replace(/[^a-z0-9]/g, '');
}

/** Live chat is available when enabled and given a widget key, a script or a stand-alone address. */
export function liveChatAvailable(portal: PortalConfig | null | undefined): boolean {
  const lc = portal?.contacts?.live_chat;
  if (!lc?.enabled) return false;
  return [lc.imx_plugin_key, lc.script_url, lc.imx_standalone_url].some((v) => typeof v === 'string' && v.trim() !== '');
}

const PHRASES: Record<Exclude<SupportKey, 'email'>, { titles: string[]; tips: string[] }> = {
  qq_group: { titles: ['Halvex 官方技术交流群', '官方 QQ 交流群', 'QQ 交流群', '官方技术交流群'], tips: ['加入 QQ 交流群', '第一时间更新动态'] },
  wechat_id: { titles: ['官方客服微信', '微信客服'], tips: ['扫码添加客服微信', '随时响应'] },
  wechat_group: { titles: ['官方微信交流群', '微信群'], tips: ['AI 开发者交流群', '探讨最新'] },
  telegram: { titles: ['Telegram 官方频道与客服', 'Telegram 官方频道'], tips: ['全球加速通道', '实时服务通知'] },
};

const DEFAULTS: Record<Exclude<SupportKey, 'email'>, [string, string]> = {
  wechat_id: ['defaultWechatSupportTitle', 'defaultWechatSupportSub'],
  wechat_group: ['defaultWechatGroupTitle', 'defaultWechatGroupSub'],
  qq_group: ['defaultQqGroupTitle', 'defaultQqGroupSub'],
  telegram: ['defaultTelegramTitle', 'defaultTelegramSub'],
};

const blank = (v: unknown) => typeof v !== 'string' || v.trim() === '';
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

function titled(key: Exclude<SupportKey, 'email'>, c: PortalContact | undefined, t: Translate, brand: string): { title: string; subtitle: string } {
  const [dt, ds] = DEFAULTS[key];
  const std = PHRASES[key];
  const pick = (given: string | undefined, phrases: string[], dflt: string) =>
    blank(given) || phrases.some((p) => given!.includes(p) || given!.includes(p.replace('Halvex', brand))) ? t(`cockpit.support.${dflt}`, { brand }) : given!;
  return { title: pick(c?.title, std.titles, dt), subtitle: pick(c?.tip, std.tips, ds) };
}

/**
 * The modal's entries in their fixed order: only contacts the portal really gave (a number, a QR code
 * or a link). Nothing is made up: with no portal contacts the list is empty and the modal says so.
 */
export function supportEntries(portal: PortalConfig | null | undefined, t: Translate): SupportEntry[] {
  const brand = brandOf(portal);
  const c = portal?.contacts ?? {};
  const out: SupportEntry[] = [];

  const wx = c.wechat_id;
  const wxQr = text(wx?.qrcode_url) || text(portal?.support_wechat_qr);
  if (!blank(wx?.number) || wxQr) {
    out.push({ key: 'wechat_id', tabKey: 'tabWechat', tagKey: 'tagDirect', ...titled('wechat_id', wx, t, brand), number: text(wx?.number), qr: wxQr, link: '' });
  }
  const wg = c.wechat_group;
  if (!blank(wg?.number) || !blank(wg?.qrcode_url)) {
    out.push({ key: 'wechat_group', tabKey: 'tabWechatGroup', tagKey: 'tagCommunity', ...titled('wechat_group', wg, t, brand), number: text(wg?.number), qr: text(wg?.qrcode_url), link: '' });
  }
  const qq = c.qq_group;
  if (!blank(qq?.number) || !blank(qq?.qrcode_url) || !blank(qq?.link)) {
    out.push({ key: 'qq_group', tabKey: 'tabQq', tagKey: 'tagCommunity', ...titled('qq_group', qq, t, brand), number: text(qq?.number), qr: text(qq?.qrcode_url), link: text(qq?.link) });
  }
  const tg = c.telegram;
  const tgNumber = text(tg?.number) || text(portal?.support_telegram);
  const tgLink = text(tg?.link) || tgNumber;
  if (tgNumber || tgLink || !blank(tg?.qrcode_url)) {
    out.push({ key: 'telegram', tabKey: 'tabTelegram', tagKey: 'tagGlobal', ...titled('telegram', tg, t, brand), number: tgNumber, qr: text(tg?.qrcode_url), link: tgLink });
  }
  const mail = text(c.email) || text(portal?.support_email);
  if (mail) {
    out.push({
      key: 'email', tabKey: 'tabEmailSupport', tagKey: 'tagWorkOrder',
      title: t('cockpit.support.defaultEmailTitle', { brand }), subtitle: t('cockpit.support.defaultEmailSub', { brand }),
      number: mail, qr: '', link: `mailto:${mail}`,
    });
  }
  return out;
}

/** Where a "直达" link goes: web links as they are, "@handle" to its Telegram page, anything else unchanged. */
export function linkTarget(link: string): string {
  if (/^https?:\/\//i.test(link)) return link;
  if (link.startsWith('@')) return `https://t.me/${link.slice(1)}`;
  return link;
}

/** The live-chat frame address with the external user id in query and fragment. */
export function chatFrameUrl(base: string, userId: string | null | undefined): string {
  const ext = userId ? `usr_${userId}` : 'guest';
  const enc = encodeURIComponent(ext);
  return `${base}${base.includes('?') ? '&' : '?'}externalUserId=${enc}#externalUserId=${enc}`;
}

/** Built-in widget key and provider address (settings). */
export const DEFAULT_WIDGET_KEY = 'imx_0f4c2b7a9d1e4c3b8a6f5e2d1c0b9a87';
export const LIVE_CHAT_PROVIDER = 'https://chat.imx.example/standalone';

export function chatBaseUrl(portal: PortalConfig | null | undefined): string {
  const lc = portal?.contacts?.live_chat;
  if (!blank(lc?.imx_standalone_url)) return text(lc?.imx_standalone_url);
  const key = text(lc?.imx_plugin_key) || DEFAULT_WIDGET_KEY;
  return `${LIVE_CHAT_PROVIDER}?key=${encodeURIComponent(key)}`;
}
