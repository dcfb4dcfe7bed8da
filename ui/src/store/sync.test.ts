import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage, StorageKeys } from '../api/storage';
import { toModelList } from '../api/mapping';
import type { Plan } from '../api/records';
import type { BridgeResult } from '../bridge/native';
import {
  clearSyncFingerprints,
  fnv1a32Hex,
  pickSyncPlan,
  readFingerprints,
  SYNC_INTERVAL_MS,
  syncClientConfigs,
  syncPayload,
  type SyncDeps,
} from './sync';

describe('fnv1a32Hex', () => {
  it.each([
    ['', '811c9dc5'],
    ['a', 'e40c292c'],
    ['foobar', 'bf9cf968'],
    ['codex|{"gateway":"x"}', 'd47baa56'],
    ['中', '28619638'], // UTF-8 bytes would give b846d3f4
    ['套餐', 'd0596fb2'],
    ['😀', 'cb31c4b8'], // two surrogate code units
  ])('%j gives %s', (text, hex) => expect(fnv1a32Hex(text)).toBe(hex));
});

function plan(id: string, fields: Partial<Plan> = {}): Plan {
  return {
    id,
    apiKey: `sk-${id}`,
    modality: 'text',
    isExpired: false,
    supportedModels: toModelList(['gpt-6-astra', 'gpt-image-2.5']),
    ...fields,
  } as Plan;
}

describe('pickSyncPlan', () => {
  const imageOnly = plan('img', { supportedModels: toModelList(['gpt-image-2.5', 'dall-e-3']) });
  const imageModality = plan('imgm', { modality: 'image' });
  const noKey = plan('nokey', { apiKey: '' });
  const expired = plan('old', { isExpired: true });
  const a = plan('a');
  const b = plan('b');

  it.each([
    ['no plans', [], undefined, null],
    ['only image plans and keyless plans', [imageOnly, imageModality, noKey], undefined, null],
    ['the preferred candidate', [a, b], 'b', 'b'],
    ['the first unexpired when the preferred is not a candidate', [expired, imageOnly, a, b], 'img', 'a'],
    ['an expired plan when it is preferred', [a, expired], 'old', 'old'],
    ['the first expired when all are expired', [expired, plan('old2', { isExpired: true })], undefined, 'old'],
  ])('%s', (_n, plans, preferred, expected) => {
    expect(pickSyncPlan(plans as Plan[], preferred)?.id ?? null).toBe(expected);
  });
});

describe('syncClientConfigs', () => {
  let store: MemoryStorage;
  let now: number;
  let injected: Array<{ clientId: string; apiKey: string; models: string[] }>;
  let failFor: Set<string>;

  const deps: SyncDeps = {
    now: () => now,
    inject: async (clientId, _gw, apiKey, models): Promise<BridgeResult> => {
      injected.push({ clientId, apiKey, models: models.map((m) => m.id) });
      return failFor.has(clientId) ? { success: false, message: 'disk full' } : { success: true, message: 'ok' };
    },
  };
  const request = (fields: Partial<Parameters<typeof syncClientConfigs>[0]> = {}) => ({
    plans: [plan('a'), plan('b')],
    preferredPlanId: 'a',
    gatewayUrl: 'https://gw.test/v1',
    brandId: 'vornic-ai',
    brandName: 'Vornic AI',
    ...fields,
  });

  beforeEach(() => {
    store = new MemoryStorage();
    setStorage(store);
    now = 1_000_000_000_000;
    injected = [];
    failFor = new Set();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => setStorage(undefined));

  it('injects the four clients in order with the text models, then skips unchanged ones', async () => {
    expect(await syncClientConfigs(request(), deps)).toEqual(['codex', 'opencode', 'clawbot', 'claude-code']);
    expect(injected).toEqual(
      ['codex', 'opencode', 'clawbot', 'claude-code'].map((clientId) => ({ clientId, apiKey: 'sk-a', models: ['gpt-6-astra'] })),
    );
    const fp = readFingerprints();
    expect(fp.codex).toEqual({ hash: fnv1a32Hex(`codex|${syncPayload(plan('a'), 'https://gw.test/v1', 'vornic-ai', 'Vornic AI')}`), syncedAt: now });
    expect(syncPayload(plan('a'), 'https://gw.test/v1', 'vornic-ai', 'Vornic AI')).toBe(
      '{"gateway":"https://gw.test/v1","key":"sk-a","models":["gpt-6-astra"],"brandId":"vornic-ai","brandName":"Vornic AI"}',
    );
    injected = [];
    now += 60_000;
    expect(await syncClientConfigs(request(), deps)).toEqual([]);
    expect(injected).toEqual([]);
  });

  it.each([
    ['a new default plan', { preferredPlanId: 'b' }],
    ['a new gateway', { gatewayUrl: 'https://gw2.test/v1' }],
    ['a new brand name', { brandName: 'Other' }],
    ['a different model order', { plans: [plan('a', { supportedModels: toModelList(['gpt-5.6-sol', 'gpt-6-astra']) })] }],
  ])('re-injects all four after %s', async (_n, change) => {
    await syncClientConfigs(request({ plans: [plan('a', { supportedModels: toModelList(['gpt-6-astra', 'gpt-5.6-sol']) }), plan('b')] }), deps);
    injected = [];
    const base = request({ plans: [plan('a', { supportedModels: toModelList(['gpt-6-astra', 'gpt-5.6-sol']) }), plan('b')] });
    expect(await syncClientConfigs({ ...base, ...change }, deps)).toEqual(['codex', 'opencode', 'clawbot', 'claude-code']);
  });

  it('re-injects at six hours, not a minute before', async () => {
    await syncClientConfigs(request(), deps);
    const start = now;
    now = start + SYNC_INTERVAL_MS - 60_000;
    expect(await syncClientConfigs(request(), deps)).toEqual([]);
    now = start + SYNC_INTERVAL_MS;
    expect(await syncClientConfigs(request(), deps)).toEqual(['codex', 'opencode', 'clawbot', 'claude-code']);
  });

  it('keeps going after a failed client and retries it next time', async () => {
    failFor.add('opencode');
    expect(await syncClientConfigs(request(), deps)).toEqual(['codex', 'clawbot', 'claude-code']);
    expect(readFingerprints().opencode).toBeUndefined();
    expect(console.warn).toHaveBeenCalledWith('后台静默同步 opencode 配置失败:', 'disk full');
    failFor.clear();
    injected = [];
    expect(await syncClientConfigs(request(), deps)).toEqual(['opencode']);
  });

  it('does nothing for image-only or keyless plans', async () => {
    const plans = [plan('i', { modality: 'image' }), plan('k', { apiKey: '' })];
    expect(await syncClientConfigs(request({ plans, preferredPlanId: 'i' }), deps)).toEqual([]);
    expect(injected).toEqual([]);
    expect(store.getItem(StorageKeys.syncFingerprints)).toBeNull();
  });

  it('drops a run that starts while another is under way', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const slow: SyncDeps = {
      now: deps.now,
      inject: async (...args) => {
        await gate;
        return deps.inject(...args);
      },
    };
    const first = syncClientConfigs(request(), slow);
    expect(await syncClientConfigs(request(), deps)).toEqual([]);
    release();
    expect(await first).toEqual(['codex', 'opencode', 'clawbot', 'claude-code']);
    // the guard is released afterwards
    now += SYNC_INTERVAL_MS;
    expect(await syncClientConfigs(request(), deps)).toHaveLength(4);
  });

  it('releases the guard after an unexpected failure without writing the store', async () => {
    const broken: SyncDeps = { now: deps.now, inject: async () => Promise.reject(new Error('bridge exploded')) };
    await expect(syncClientConfigs(request(), broken)).rejects.toThrow('bridge exploded');
    expect(store.getItem(StorageKeys.syncFingerprints)).toBeNull();
    expect(await syncClientConfigs(request(), deps)).toHaveLength(4);
  });

  it('reads a broken store as empty and clears it on sign-out', async () => {
    store.setItem(StorageKeys.syncFingerprints, 'not json');
    expect(await syncClientConfigs(request(), deps)).toHaveLength(4);
    clearSyncFingerprints();
    expect(store.getItem(StorageKeys.syncFingerprints)).toBeNull();
  });

  it('uses the native bridge by default: in a plain browser no client counts as synced', async () => {
    expect(await syncClientConfigs(request())).toEqual([]);
    // nothing was written, so nothing is remembered as written
    expect(readFingerprints()).toEqual({});
  });
});
