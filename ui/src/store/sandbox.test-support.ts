// Test support: the sandbox cloud (tools/sandbox-cloud) started in-process on free ports, with the
// page's cloud client pointed at it and an in-memory local storage. Used by store tests that talk to
// the real cloud over HTTP.
import { vi } from 'vitest';
import { configureHosts, resetHostSettings } from '../api/settings';
import { MemoryStorage, setStorage } from '../api/storage';
import { startSandbox, type Sandbox } from '../../../tools/sandbox-cloud/src/server';

export const DEMO_EMAIL = 'demo@vornic.local';
export const DEMO_PASSWORD = 'vornic-demo-2026';
export const DEMO_TOKEN = 'sbx_demo_token_for_tests_only';

export interface CloudFixture {
  sandbox: Sandbox;
  storage: MemoryStorage;
  /** The page's window events ("halvex:unauthorized", "focus") in a Node test. */
  events: EventTarget;
  close(): Promise<void>;
}

export async function startCloud(): Promise<CloudFixture> {
  const sandbox = await startSandbox({ apiPort: 0, gatewayPort: 0 });
  const storage = new MemoryStorage();
  setStorage(storage);
  configureHosts({
    apiBase: '',
    hubApiBase: '',
    primaryApiHost: sandbox.apiUrl,
    hubHost: '',
    serviceDomain: 'sandbox.invalid',
    defaultGatewayUrl: `${sandbox.gatewayUrl}/v1`,
  });
  const events = new EventTarget();
  vi.stubGlobal('dispatchEvent', (e: Event) => events.dispatchEvent(e));
  return {
    sandbox,
    storage,
    events,
    async close() {
      vi.unstubAllGlobals();
      setStorage(undefined);
      resetHostSettings();
      await sandbox.close();
    },
  };
}
