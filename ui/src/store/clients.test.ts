import { afterEach, describe, expect, it } from 'vitest';
import { setStorage } from '../api/storage';
import { isolatedStore } from '../test-support';
import { markClientLaunched, localTimeText } from './clients';

type Shell = { __VORNIC__?: { invoke: (c: string, a: unknown) => Promise<unknown> } };

afterEach(() => {
  delete (globalThis as Shell).__VORNIC__;
  setStorage(undefined);
});

const store = isolatedStore;

describe('client cards', () => {
  it('without the native half detection leaves the sample cards (Codex installed and running)', async () => {
    const api = store();
    await api.getState().refreshClientsDetection();
    expect(api.getState().clients.map((c) => c.id)).toEqual(['codex', 'claude', 'opencode', 'hermes', 'clawbot']);
    expect(api.getState().clients[0]).toMatchObject({ installed: true, isRunning: true, version: 'v0.18.2' });
  });

  it('detection updates the cards: flags and source always, path/version/config only when reported', async () => {
    (globalThis as Shell).__VORNIC__ = {
      invoke: async () => [
        { id: 'codex', installed: false, is_running: false, install_path: '', version: '', config_path: '/h/.codex/config.toml', source: 'none' },
        { id: 'opencode', installed: true, is_running: true, install_path: '/usr/bin/opencode', version: 'v1.2', config_path: '', source: 'standard_path' },
      ],
    };
    const api = store();
    await api.getState().refreshClientsDetection();
    const [codex, claude, opencode] = api.getState().clients;
    expect(codex).toMatchObject({ installed: false, isRunning: false, installPath: 'C:\\Program Files\\Codex\\Codex.exe', version: 'v0.18.2', configPath: '/h/.codex/config.toml', source: 'none' });
    expect(claude).toMatchObject({ installed: true, version: 'v1.0.4' }); // not reported: unchanged
    expect(opencode).toMatchObject({ installed: true, isRunning: true, installPath: '/usr/bin/opencode', version: 'v1.2', source: 'standard_path' });
  });

  it('a launch marks the card with the plan, running, and the real local time', () => {
    const api = store();
    markClientLaunched(api, 'claude', 'sub_demo_week', new Date(2026, 11, 15, 9, 7));
    expect(api.getState().clients[1]).toMatchObject({ boundPlanId: 'sub_demo_week', isRunning: true, lastLaunchTime: '09:07' });
    expect(localTimeText(new Date(2026, 0, 1, 23, 59))).toBe('23:59');
  });

  it('the sample plan sets replace the plans with the first one active', () => {
    const api = store();
    api.getState().setDemoScenario('month');
    expect(api.getState().plans.map((p) => [p.tagLabel, p.status, p.active])).toEqual([
      ['PLUS 旗舰', 'ACTIVE', true],
      ['PRO 攻坚', 'ACTIVE', false],
      ['DAILY 极速', 'ACTIVE', false],
      ['PLUS 旗舰', 'EXPIRED', false],
    ]);
    api.getState().setDemoScenario('zero');
    expect(api.getState().plans).toEqual([]);
  });
});
