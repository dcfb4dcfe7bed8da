// What the plan store, the checkout and the wallet compute: prices, yuan amounts, top-up tiers and
// bonuses, offer filters and labels. Plain functions, no rendering.
import type { StorePlan } from '../../api/records';
import { money, priceOf, round2 } from '../../lib/money';
import { t } from '../../i18n';

export { money, priceOf, round2 };

/** Yuan amount of a dollar price at a rate, two decimals, rounded in decimal form. */
export function toCny(usd: number, rate: number): string {
  return money(usd * rate);
}

// ---------------------------------------------------------------- wallet

export type TierLabel = 'trial' | 'standard' | 'advanced' | 'recommended' | 'geek' | 'team';

export interface WalletTier {
  amount: number;
  label: TierLabel;
  bonus: number;
  hot?: boolean;
}

export const WALLET_TIERS: readonly WalletTier[] = [
  { amount: 10, label: 'trial', bonus: 0 },
  { amount: 20, label: 'standard', bonus: 0 },
  { amount: 50, label: 'advanced', bonus: 2 },
  { amount: 100, label: 'recommended', bonus: 5, hot: true },
  { amount: 200, label: 'geek', bonus: 15 },
  { amount: 500, label: 'team', bonus: 50 },
];

export const DEFAULT_TIER = 50;

/** A typed custom amount keeps only digits and ".". */
export function cleanAmountInput(typed: string): string {
  return typed.replace(/[^\d.]/g, '');
}

export interface WalletAmount {
  amount: number;
  bonus: number;
  balanceAfter: number;
}

/** The effective top-up: the custom amount when the field is not blank, else the chosen tier. */
export function walletAmount(custom: string, tier: number | null, balance: number): WalletAmount {
  let amount: number;
  if (custom.trim() !== '') {
    const n = Number(custom);
    amount = Math.max(0, Number.isFinite(n) ? n : 0);
  } else {
    amount = tier ?? 0;
  }
  const bonus = WALLET_TIERS.find((t) => t.amount === amount)?.bonus ?? 0;
  return { amount, bonus, balanceAfter: round2(balance + amount + bonus) };
}

// ---------------------------------------------------------------- plan store

export type OfferFilter = 'all' | 'month' | 'week' | 'day' | 'enterprise' | 'addon';

export function matchesFilter(offer: StorePlan, filter: OfferFilter): boolean {
  switch (filter) {
    case 'all':
      return true;
    case 'month':
      return offer.periodType === 'month' && offer.category !== 'enterprise';
    case 'enterprise':
      return offer.category === 'enterprise';
    default:
      return offer.periodType === filter;
  }
}

/** The filters shown, in order; enterprise and add-ons only when some offer has them. */
export function visibleFilters(offers: readonly StorePlan[]): OfferFilter[] {
  const list: OfferFilter[] = ['all', 'month', 'week', 'day'];
  if (offers.some((o) => o.category === 'enterprise')) list.push('enterprise');
  if (offers.some((o) => o.periodType === 'addon')) list.push('addon');
  return list;
}

/** The tier label of an offer card (fixed texts). */
export function offerTierLabel(offer: StorePlan): string {
  if (offer.tier === 'UNLIMITED') return t('cockpit.ownTexts.tierEnterprise');
  return t(offer.periodType === 'day' ? 'cockpit.ownTexts.tierDay' : offer.periodType === 'week' ? 'cockpit.ownTexts.tierWeek' : 'cockpit.ownTexts.tierMonth');
}

export const isEnglish = (locale: string) => locale === 'en-US' || locale.startsWith('en');

export interface OfferTexts {
  name: string;
  desc: string;
  badge: string;
  features: string[];
}

/** The offer's texts for a language: English texts where the page is English and the offer has them. */
export function offerTexts(offer: StorePlan, locale: string): OfferTexts {
  const en = isEnglish(locale);
  return {
    name: (en && offer.name_en) || offer.name,
    desc: (en && offer.desc_en) || offer.desc,
    badge: (en && offer.badge_en) || offer.badge,
    features: en && offer.features_en?.length ? offer.features_en : offer.features,
  };
}

export type CheckoutMethod = 'redeem' | 'balance' | 'wechat' | 'alipay' | 'bank';
export type WalletMethod = 'redeem' | 'wechat' | 'alipay' | 'bank';

export const CHECKOUT_METHODS: readonly { id: CheckoutMethod; enabled: boolean }[] = [
  { id: 'redeem', enabled: true },
  { id: 'balance', enabled: true },
  { id: 'wechat', enabled: false },
  { id: 'alipay', enabled: false },
  { id: 'bank', enabled: false },
];

export const WALLET_METHODS: readonly { id: WalletMethod; enabled: boolean }[] = [
  { id: 'redeem', enabled: true },
  { id: 'wechat', enabled: false },
  { id: 'alipay', enabled: false },
  { id: 'bank', enabled: false },
];

export const isScanMethod = (m: string) => m === 'wechat' || m === 'alipay';

/** Dictionary key of an offer's period text ("/ 月", "/ week"...); null for add-ons, which keep their own. */
export function periodKey(offer: Pick<StorePlan, 'periodType'>): string | null {
  if (offer.periodType === 'day') return 'cockpit.planShopModal.perDay';
  if (offer.periodType === 'week') return 'cockpit.planShopModal.perWeek';
  if (offer.periodType === 'month') return 'cockpit.planShopModal.perMonth';
  return null;
}
