// Local storage access that never throws: a missing or failing storage reads as missing values.
// Callers outside a browser (Node tools, tests) may install their own storage with `setStorage`.

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

let override: KeyValueStorage | null | undefined;

/** Installs a storage to use instead of the browser's (null: behave as if there were none). */
export function setStorage(storage: KeyValueStorage | null | undefined): void {
  override = storage;
}

function storage(): KeyValueStorage | null {
  if (override !== undefined) return override;
  try {
    const ls = (globalThis as { localStorage?: KeyValueStorage }).localStorage;
    return ls ?? null;
  } catch {
    return null;
  }
}

export function readItem(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/**
 * Writes a value; returns false when the storage is missing or refused the write. The value already
 * stored is not written again (plan reloads store the same values every 30 s, and each write goes to
 * the browser engine's storage process and on to disk).
 */
export function writeItem(key: string, value: string): boolean {
  const s = storage();
  if (!s) return false;
  try {
    if (s.getItem(key) === value) return true;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeItem(key: string): boolean {
  const s = storage();
  if (!s) return false;
  try {
    s.removeItem(key);
    return true;
  } catch {
    return false;
  }
}

/** A plain in-memory storage, handy for Node callers and tests. */
export class MemoryStorage implements KeyValueStorage {
  private readonly map = new Map<string, string>();
  getItem(key: string): string | null {
    return this.map.has(key) ? (this.map.get(key) as string) : null;
  }
  setItem(key: string, value: string): void {
    this.map.set(key, String(value));
  }
  removeItem(key: string): void {
    this.map.delete(key);
  }
  clear(): void {
    this.map.clear();
  }
}

export const StorageKeys = {
  token: 'halvex_client_token',
  customApiBase: 'halvex_custom_api_base',
  serverBaseUrl: 'halvex_server_base_url',
  brandCache: 'hx_client_brand_cache',
  defaultPlanId: 'halvex_default_plan_id',
  customPaths: 'halvex_client_custom_paths',
  syncFingerprints: 'halvex_client_sync_fp_v1',
  locale: 'halvex_locale',
  quotaSamples: 'vornic_quota_samples_v1',
  quotaAlertsFired: 'vornic_quota_alerts_fired_v1',
  quotaAlertSettings: 'vornic_quota_alert_settings_v1',
  proxyMode: 'vornic_proxy_mode_v1',
  toolPlans: 'vornic_proxy_tool_plans_v1',
  managedClients: 'vornic_managed_clients_v1',
} as const;
