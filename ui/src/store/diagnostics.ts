// The diagnostics run: the four checks of the diagnostics modal and the repair.
// The store's actions runDiagnostics and fixDiagnostics call these.
import type { StoreApi } from './types';

export async function runDiagnostics(api: StoreApi): Promise<void> {
  void api;
  throw new Error('runDiagnostics: not built yet');
}

export async function fixDiagnostics(api: StoreApi): Promise<void> {
  void api;
  throw new Error('fixDiagnostics: not built yet');
}
