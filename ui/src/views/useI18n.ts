import { useCallback, useSyncExternalStore } from 'react';
import { getBrandName, getI18nVersion, getLocale, subscribe, translate, type TranslateParams } from '../i18n';

/** Translation bound to the current locale, with `brand` always set; re-renders on any language change. */
export function useI18n() {
  const version = useSyncExternalStore(subscribe, getI18nVersion, getI18nVersion);
  const locale = getLocale();
  const brand = getBrandName();
  const t = useCallback(
    (key: string, params?: TranslateParams) => translate(key, locale, { brand, ...(params ?? {}) }),
    // `version` also changes when a dictionary arrives for the same locale
    [locale, brand, version],
  );
  return { t, locale, brand };
}
