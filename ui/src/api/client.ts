// The cloud client: host resolution, the gateway URL, the sign-in token and the request routine
// through which every call to the relay service goes.
import { hostSettings } from './settings';
import { readItem, removeItem, StorageKeys, writeItem } from './storage';
import { brand } from '../i18n/brand';
import { t } from '../i18n';

export const UNAUTHORIZED_EVENT = 'halvex:unauthorized';
export const DEFAULT_TIMEOUT_MS = 12000;

const AUTH_EXEMPT_PATHS = ['/auth/login', '/auth/register', '/client/notifications', '/client/heartbeat'];

function isPreviewHost(value: string): boolean {
  const suffix = hostSettings().previewHostSuffix;
  return suffix !== '' && value.includes(suffix);
}

function pagePort(): string {
  try {
    return (globalThis as { location?: { port?: string } }).location?.port ?? '';
  } catch {
    return '';
  }
}

/** The API base for the next request (evaluated anew every time). */
export function resolveApiBase(): string {
  const s = hostSettings();
  if (s.apiBase && !isPreviewHost(s.apiBase)) return s.apiBase;

  const custom = readItem(StorageKeys.customApiBase);
  if (custom) {
    if (isPreviewHost(custom)) removeItem(StorageKeys.customApiBase);
    else return custom;
  }
  if (pagePort() === '5173') return '';
  if (s.hubApiBase && !isPreviewHost(s.hubApiBase)) return s.hubApiBase;
  return s.primaryApiHost;
}

/** Trimmed URL without trailing slashes, or null when empty or on a deny-listed host. */
export function sanitizeGatewayUrl(url: string | null | undefined): string | null {
  if (url == null || url === '') return null;
  const clean = String(url).trim().replace(/\/+$/, '');
  if (!clean) return null;
  if (hostSettings().gatewayDenyList.some((fragment) => fragment && clean.includes(fragment))) return null;
  return clean;
}

/** The gateway URL handed to client injection. */
export function resolveGatewayUrl(): string {
  const stored = readItem(StorageKeys.serverBaseUrl);
  if (stored !== null) {
    const clean = sanitizeGatewayUrl(stored);
    if (clean) return clean;
    removeItem(StorageKeys.serverBaseUrl);
  }
  const cache = readItem(StorageKeys.brandCache);
  if (cache) {
    try {
      const parsed: unknown = JSON.parse(cache);
      if (parsed && typeof parsed === 'object') {
        const fromCache = sanitizeGatewayUrl((parsed as { api_base_url?: unknown }).api_base_url as string | undefined);
        if (fromCache) return fromCache;
      }
    } catch {
      // an unreadable cache is skipped
    }
  }
  return sanitizeGatewayUrl(brand.client.defaultGatewayUrl) ?? hostSettings().defaultGatewayUrl;
}

export function saveGatewayUrl(url: string | null | undefined): void {
  const clean = sanitizeGatewayUrl(url);
  if (!clean) {
    removeItem(StorageKeys.serverBaseUrl);
    return;
  }
  if (!writeItem(StorageKeys.serverBaseUrl, clean)) console.error('Failed to save server gateway URL');
}

export function getToken(): string | null {
  const token = readItem(StorageKeys.token);
  return token ? token : null;
}

export function saveToken(token: string): void {
  if (!writeItem(StorageKeys.token, token)) console.error('Failed to save client token to localStorage');
}

export function clearToken(): void {
  if (!removeItem(StorageKeys.token)) console.error('Failed to remove client token from localStorage');
}

export function isAuthenticated(): boolean {
  return getToken() !== null;
}

export interface RequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: BodyInit | null;
  timeoutMs?: number;
  skipAuthHandling?: boolean;
}

interface Envelope {
  code?: number;
  message?: string;
  error?: { message?: string };
  data?: unknown;
}

function hasHeader(headers: Record<string, string>, name: string): boolean {
  const lower = name.toLowerCase();
  return Object.keys(headers).some((k) => k.toLowerCase() === lower);
}

function isMultipart(body: unknown): boolean {
  return typeof FormData !== 'undefined' && body instanceof FormData;
}

function dispatchUnauthorized(): void {
  try {
    const target = globalThis as unknown as { dispatchEvent?: (e: Event) => boolean };
    if (typeof target.dispatchEvent === 'function' && typeof Event !== 'undefined') {
      target.dispatchEvent(new Event(UNAUTHORIZED_EVENT));
    }
  } catch {
    // no event target outside a page
  }
}

/** Marks errors raised by the network layer (sending, aborting, reading the body). */
class NetworkFailure extends Error {
  constructor(
    readonly origin: unknown,
    readonly timedOut: boolean,
  ) {
    super(origin instanceof Error ? origin.message : String(origin));
  }
}

function classify(error: unknown): unknown {
  if (error instanceof NetworkFailure) return error;
  const name = (error as { name?: string } | null)?.name;
  const message = (error as { message?: string } | null)?.message;
  if (name === 'AbortError' || name === 'TimeoutError') return new NetworkFailure(error, true);
  if (error instanceof TypeError || message === 'Failed to fetch') return new NetworkFailure(error, false);
  return error;
}

function buildHostList(base: string): string[] {
  const s = hostSettings();
  const hosts = [base];
  if (s.serviceDomain && base.includes(s.serviceDomain)) {
    for (const extra of [s.primaryApiHost, s.hubHost]) {
      if (extra && !hosts.includes(extra)) hosts.push(extra);
    }
  }
  return hosts;
}

function errorText(env: Envelope | null, fallbackCode: number): string {
  if (env?.message) return env.message;
  if (env?.error?.message) return env.error.message;
  const code = env?.code !== undefined && env.code !== null && env.code !== 0 ? env.code : fallbackCode;
  return t('cockpit.ownTexts.requestFailed', { code });
}

async function attempt<T>(host: string, path: string, options: RequestOptions): Promise<T | null> {
  const url = host + path;
  const headers: Record<string, string> = { ...(options.headers ?? {}) };
  if (!hasHeader(headers, 'Content-Type') && !isMultipart(options.body)) headers['Content-Type'] = 'application/json';
  const token = getToken();
  if (token && !hasHeader(headers, 'Authorization')) headers['Authorization'] = `Bearer ${token}`;

  const controller = typeof AbortController !== 'undefined' ? new AbortController() : null;
  const timer = setTimeout(() => controller?.abort(), options.timeoutMs ?? DEFAULT_TIMEOUT_MS);
  let response: Response;
  try {
    response = await fetch(url, {
      method: options.method ?? 'GET',
      headers,
      body: options.body ?? undefined,
      signal: controller?.signal,
    });
  } catch (error) {
    throw classify(error);
  } finally {
    clearTimeout(timer);
  }

  let raw: string;
  try {
    raw = await response.text();
  } catch (error) {
    throw classify(error);
  }
  let envelope: Envelope | null;
  try {
    envelope = JSON.parse(raw) as Envelope | null;
  } catch {
    if (!response.ok) throw new Error(t('cockpit.ownTexts.httpStatus', { status: response.status }));
    return null;
  }
  const env = envelope && typeof envelope === 'object' ? envelope : null;

  if (
    response.status === 401 &&
    !options.skipAuthHandling &&
    !AUTH_EXEMPT_PATHS.some((exempt) => path.includes(exempt))
  ) {
    removeItem(StorageKeys.token);
    dispatchUnauthorized();
    throw new Error(env?.message || t('cockpit.ownTexts.sessionExpired'));
  }
  const code = env?.code;
  if (!response.ok || (code !== undefined && code !== null && code !== 0)) {
    throw new Error(errorText(env, response.status));
  }
  return (env?.data ?? null) as T | null;
}

/**
 * Sends one request to the cloud. Resolves with the envelope's `data` (null for a successful answer
 * without a JSON body); fails with an Error whose message is the text to show.
 */
export async function request<T = unknown>(path: string, options: RequestOptions = {}): Promise<T | null> {
  const apiPath = path.startsWith('/') ? path : `/${path}`;
  const hosts = buildHostList(resolveApiBase());
  let last: NetworkFailure | null = null;
  for (let i = 0; i < hosts.length; i++) {
    try {
      return await attempt<T>(hosts[i], apiPath, options);
    } catch (error) {
      if (!(error instanceof NetworkFailure)) throw error;
      last = error;
      if (i < hosts.length - 1) {
        console.warn(`[网络自愈] 主网关 ${hosts[i]} 连接超时或受阻，自动切换至备选网关 ${hosts[i + 1]} 重试...`);
      }
    }
  }
  if (last?.timedOut) throw new Error(t('cockpit.ownTexts.timeout'));
  if (last) {
    const cause = last.origin as { message?: string } | null;
    if (cause instanceof TypeError || cause?.message === 'Failed to fetch') {
      throw new Error(t('cockpit.ownTexts.unreachable', { hosts: hosts.join(' / ') }));
    }
    throw cause instanceof Error ? cause : new Error(String(last.message || t('cockpit.ownTexts.networkGeneric')));
  }
  throw new Error(t('cockpit.ownTexts.networkGeneric'));
}
