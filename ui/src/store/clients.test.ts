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
  it('cards start as detecting with nothing known, and stay unknown when detection cannot run', async () => {
    const api = store();
    expect(api.getState().clients.map((c) => c.id)).toEqual(['codex', 'claude', 'opencode', 'hermes', 'clawbot', 'claude-code']);
    for (const card of api.getState().clients) {
      expect(card).toMatchObject({ detection: 'detecting', installed: false, isRunning: false, installPath: '', version: '' });
    }
    await api.getState().refreshClientsDetection();
    for (const card of api.getState().clients) {
      expect(card).toMatchObject({ detection: 'failed', installed: false, isRunning: false, installPath: '', version: '' });
    }
  });

  it('detection is the truth for the cards it names: a path or version no longer reported is cleared', async () => {
    let answer: unknown[] = [
      { id: 'codex', installed: true, is_running: true, install_path: '/opt/codex/codex', version: '0.177.3', config_path: '/h/.codex/config.toml', source: 'standard_path' },
      { id: 'opencode', installed: true, is_running: false, install_path: '/usr/bin/opencode', version: 'v1.2', config_path: '', source: 'standard_path' },
    ];
    (globalThis as Shell).__VORNIC__ = { invoke: async () => answer };
    const api = store();
    await api.getState().refreshClientsDetection();
    let [codex, claude, opencode] = api.getState().clients;
    expect(codex).toMatchObject({ detection: 'done', installed: true, isRunning: true, installPath: '/opt/codex/codex', version: '0.177.3' });
    expect(claude).toMatchObject({ detection: 'failed', installed: false, installPath: '' }); // never described: unknown
    expect(opencode).toMatchObject({ detection: 'done', installed: true, installPath: '/usr/bin/opencode', version: 'v1.2' });

    answer = [
      { id: 'codex', installed: false, is_running: false, install_path: null, version: null, config_path: '/h/.codex/config.toml', source: 'none' },
      { id: 'opencode', installed: true, is_running: false, install_path: '', version: '', config_path: '', source: 'standard_path' },
    ];
    await api.getState().refreshClientsDetection();
    [codex, claude, opencode] = api.getState().clients;
    expect(codex).toMatchObject({ detection: 'done', installed: false, isRunning: false, installPath: '', version: '', configPath: '/h/.codex/config.toml' });
    expect(opencode).toMatchObject({ installed: true, installPath: '', version: '' });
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
