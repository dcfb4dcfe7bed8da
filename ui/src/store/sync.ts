// Background configuration sync: keeps the gateway settings in the local AI clients in step with the
// account, re-injecting a client only when its fingerprint changed or six hours have passed.
import { readItem, removeItem, StorageKeys, writeItem } from '../api/storage';
import type { Plan } from '../api/records';
import { NativeBridge, type BridgeResult, type InjectedModelItem } from '../bridge/native';

export const SYNCED_CLIENTS = ['codex', 'opencode', 'clawbot', 'claude-code'] as const;
export const SYNC_INTERVAL_MS = 6 * 60 * 60 * 1000;

export interface SyncRequest {
  plans: Plan[];
  preferredPlanId?: string | null;
  gatewayUrl: string;
  brandId?: string | null;
  brandName?: string | null;
  /**
   * Where each client is pointed (proxy mode: the local gateway and the tool's own key, following
   * `planId` or the default plan). Without it every client gets `gatewayUrl` and the plan's key.
   */
  route?: (clientId: string) => Promise<ClientTarget>;
  /** The clients to keep in step (default: SYNCED_CLIENTS). */
  clients?: readonly string[];
  /** Inject even when the fingerprint is fresh (proxy mode switched, a tool's key renewed). */
  force?: boolean;
}

/** One client's target: address, key, and the plan whose models it gets (null: the synced plan). */
export interface ClientTarget {
  gatewayUrl: string;
  apiKey: string;
  planId: string | null;
}

export interface FingerprintEntry {
  hash: string;
  syncedAt: number;
}

export type FingerprintStore = Record<string, FingerprintEntry>;

/** What a sync run needs from the outside; tests replace it. */
export interface SyncDeps {
  now(): number;
  inject(
    clientId: string,
    gatewayUrl: string,
    apiKey: string,
    models: InjectedModelItem[],
    brandId: string | null,
    brandName: string | null,
  ): Promise<BridgeResult>;
}

const defaultDeps: SyncDeps = {
  now: () => Date.now(),
  inject: (clientId, gatewayUrl, apiKey, models, brandId, brandName) =>
    NativeBridge.injectClientConfig(clientId, gatewayUrl, apiKey, models, brandId, brandName),
};

export function isImageModel(id: string): boolean {
  const lower = String(id).toLowerCase();
  return lower.includes('image') || lower.includes('dall-e');
}

export function isImageOnlyPlan(plan: Plan): boolean {
  if (plan.modality === 'image' || plan.modality === 'video') return true;
  const models = plan.supportedModels ?? [];
  return models.length > 0 && models.every((m) => isImageModel(m.id));
}

export function textModelsOf(plan: Plan): InjectedModelItem[] {
  return (plan.supportedModels ?? []).filter((m) => !isImageModel(m.id)).map((m) => ({ id: m.id, name: m.name }));
}

/** The plan whose settings go into the clients, or null. */
export function pickSyncPlan(plans: Plan[], preferredPlanId?: string | null): Plan | null {
  const candidates = plans.filter((p) => Boolean(p.apiKey) && !isImageOnlyPlan(p) && textModelsOf(p).length > 0);
  if (!candidates.length) return null;
  if (preferredPlanId) {
    const preferred = candidates.find((p) => p.id === preferredPlanId);
    if (preferred) return preferred;
  }
  return candidates.find((p) => !p.isExpired) ?? candidates[0];
}

/** FNV-1a (32 bit) over the UTF-16 code units of the text, as 8 lower-case hex digits. */
export function fnv1a32Hex(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return (hash >>> 0).toString(16).padStart(8, '0');
}

export function syncPayload(
  plan: Plan,
  gatewayUrl: string,
  brandId?: string | null,
  brandName?: string | null,
  apiKey: string = plan.apiKey,
): string {
  return JSON.stringify({
    gateway: gatewayUrl,
    key: apiKey,
    models: textModelsOf(plan).map((m) => m.id),
    brandId: brandId ?? '',
    brandName: brandName ?? '',
  });
}

export function readFingerprints(): FingerprintStore {
  const raw = readItem(StorageKeys.syncFingerprints);
  if (!raw) return {};
  try {
    const parsed: unknown = JSON.parse(raw);
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as FingerprintStore) : {};
  } catch {
    return {};
  }
}

function writeFingerprints(store: FingerprintStore): void {
  writeItem(StorageKeys.syncFingerprints, JSON.stringify(store));
}

export function clearSyncFingerprints(): void {
  removeItem(StorageKeys.syncFingerprints);
}

let running = false;

/** Resolves once no run is under way (a run that must not be dropped waits for the one in progress). */
export async function syncIdle(pollMs = 50): Promise<void> {
  while (running) await new Promise((resolve) => setTimeout(resolve, pollMs));
}

/** True while a sync run is under way (for tests and diagnostics). */
export function isSyncRunning(): boolean {
  return running;
}

/**
 * Re-injects the synced clients whose settings changed or went stale. Gives the ids injected in this
 * run; an overlapping call gives [] at once (dropped, not queued). Injection failures are logged only.
 */
export async function syncClientConfigs(req: SyncRequest, deps: SyncDeps = defaultDeps): Promise<string[]> {
  if (running) return [];
  const plan = pickSyncPlan(req.plans, req.preferredPlanId);
  if (!plan || !plan.apiKey) return [];
  running = true;
  try {
    const store = readFingerprints();
    const now = deps.now();
    const injected: string[] = [];
    for (const clientId of req.clients ?? SYNCED_CLIENTS) {
      let target: ClientTarget = { gatewayUrl: req.gatewayUrl, apiKey: plan.apiKey, planId: null };
      if (req.route) {
        try {
          target = await req.route(clientId);
        } catch (error) {
          console.warn(`后台静默同步 ${clientId} 配置失败:`, error instanceof Error ? error.message : error);
          continue;
        }
      }
      const bound = target.planId ? pickSyncPlan(req.plans, target.planId) : null;
      const source = bound && bound.id === target.planId ? bound : plan;
      const payload = syncPayload(source, target.gatewayUrl, req.brandId, req.brandName, target.apiKey);
      const models = textModelsOf(source);
      const hash = fnv1a32Hex(`${clientId}|${payload}`);
      const entry = store[clientId];
      if (
        !req.force &&
        entry &&
        entry.hash === hash &&
        typeof entry.syncedAt === 'number' &&
        now - entry.syncedAt < SYNC_INTERVAL_MS
      ) {
        continue;
      }
      const result = await deps.inject(clientId, target.gatewayUrl, target.apiKey, models, req.brandId ?? null, req.brandName ?? null);
      if (result.success) {
        store[clientId] = { hash, syncedAt: now };
        injected.push(clientId);
      } else {
        console.warn(`后台静默同步 ${clientId} 配置失败:`, result.message);
      }
    }
    writeFingerprints(store);
    return injected;
  } finally {
    running = false;
  }
}
