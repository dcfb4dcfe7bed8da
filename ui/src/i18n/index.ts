// Languages: the current locale (persisted), the translation brand name, the dictionaries and the
// text lookup. zh-CN is bundled; the other languages load on demand.
import { readItem, StorageKeys, writeItem } from '../api/storage';
import { brand, type LocaleCode } from './brand';
import zhCN, { type Dictionary } from './locales/zh-CN';

export type { LocaleCode } from './brand';
export type { Dictionary } from './locales/zh-CN';

export interface LocaleInfo {
  code: LocaleCode;
  label: string;
  nativeName: string;
  short: string;
}

export const LOCALES: readonly LocaleInfo[] = [
  { code: 'zh-CN', label: '简体中文', nativeName: '简体中文', short: '简' },
  { code: 'zh-TW', label: '繁體中文', nativeName: '繁體中文', short: '繁' },
  { code: 'en-US', label: 'English', nativeName: 'English', short: 'EN' },
];

export const DEFAULT_LOCALE: LocaleCode = 'zh-CN';

export function isLocaleCode(value: unknown): value is LocaleCode {
  return LOCALES.some((l) => l.code === value);
}

const dictionaries: Partial<Record<LocaleCode, Dictionary>> = { 'zh-CN': zhCN };

const loaders: Record<LocaleCode, () => Promise<Dictionary>> = {
  'zh-CN': async () => zhCN,
  'zh-TW': async () => (await import('./locales/zh-TW')).default,
  'en-US': async () => (await import('./locales/en-US')).default,
};

type Listener = () => void;
const listeners = new Set<Listener>();

function storedLocale(): LocaleCode {
  const stored = readItem(StorageKeys.locale);
  return isLocaleCode(stored) ? stored : DEFAULT_LOCALE;
}

let currentLocale: LocaleCode = storedLocale();
let brandName: string = brand.brandName;
let version = 0;

function notify(): void {
  version++;
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch (error) {
      console.error(error);
    }
  }
}

export function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Changes with every locale, brand or dictionary change (for renderers' snapshots). */
export function getI18nVersion(): number {
  return version;
}

export function getLocale(): LocaleCode {
  return currentLocale;
}

/** Loads a language's dictionary (once); subscribers are told when a new one arrives. */
export async function loadLocale(code: LocaleCode): Promise<void> {
  if (dictionaries[code]) return;
  try {
    dictionaries[code] = await loaders[code]();
    notify();
  } catch (error) {
    console.error(`Failed to load the ${code} dictionary`, error);
  }
}

export function hasDictionary(code: LocaleCode): boolean {
  return Boolean(dictionaries[code]);
}

export function setLocale(code: string): void {
  const next = isLocaleCode(code) ? code : DEFAULT_LOCALE;
  if (next === currentLocale) return;
  currentLocale = next;
  writeItem(StorageKeys.locale, next);
  // A language not loaded yet is shown once its dictionary arrives (loadLocale notifies then).
  if (dictionaries[next]) notify();
  else void loadLocale(next);
}

/** Loads every language in the background so later switches are instant. */
export function preloadLocales(): Promise<void> {
  return Promise.all(LOCALES.map((l) => loadLocale(l.code))).then(() => undefined);
}

export function getBrandName(): string {
  return brandName;
}

/** Sets the brand name used in texts; a blank name is ignored, a set name is trimmed. */
export function setBrandName(name: string | null | undefined): void {
  const trimmed = typeof name === 'string' ? name.trim() : '';
  if (!trimmed || trimmed === brandName) return;
  brandName = trimmed;
  notify();
}

export type TranslateParams = Record<string, string | number | boolean | null | undefined>;

/**
 * Looks a key up in a language's dictionary. A missing key, or one that does not name a text, gives
 * the key itself. "Halvex" becomes the brand, then {name} placeholders, then any remaining {brand}.
 */
export function translate(key: string, locale: string = currentLocale, params: TranslateParams = {}): string {
  const dict: unknown = (isLocaleCode(locale) ? dictionaries[locale] : undefined) ?? dictionaries['zh-CN'];
  let node: unknown = dict;
  for (const part of key.split('.')) {
    if (node && typeof node === 'object' && Object.prototype.hasOwnProperty.call(node, part)) {
      node = (node as Record<string, unknown>)[part];
    } else {
      return key;
    }
  }
  if (typeof node !== 'string') return key;

  const given = params.brand;
  const brandText = given !== undefined && given !== null ? String(given) : brandName;
  let text = node;
  if (brandText !== '' && brandText !== 'Halvex') text = text.split('Halvex').join(brandText);
  for (const [name, value] of Object.entries(params)) {
    text = text.split(`{${name}}`).join(String(value));
  }
  return text.split('{brand}').join(brandText);
}

/** Translation in the current language without an explicit brand (the store's alerts use it). */
export function t(key: string, params?: TranslateParams): string {
  return translate(key, currentLocale, params);
}

/** Test hook: drops loaded dictionaries and state back to the start values. */
export function resetI18nForTests(): void {
  currentLocale = storedLocale();
  brandName = brand.brandName;
  for (const code of Object.keys(dictionaries) as LocaleCode[]) if (code !== 'zh-CN') delete dictionaries[code];
  listeners.clear();
}
