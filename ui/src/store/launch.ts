// Client launch flows: the plan launch flow, the card launch flow and the download-page flow.
// The store's actions launchClientFromPlan, launchClient and downloadClient call these.
import type { ClientId } from '../bridge/native';
import type { StoreApi } from './types';

export async function launchClientFromPlan(api: StoreApi, clientId: ClientId, planId: string, gatewayUrl?: string): Promise<void> {
  void api;
  void clientId;
  void planId;
  void gatewayUrl;
  throw new Error('launchClientFromPlan: not built yet');
}

export async function launchClient(api: StoreApi, clientId: ClientId): Promise<void> {
  void api;
  void clientId;
  throw new Error('launchClient: not built yet');
}

export async function downloadClient(api: StoreApi, clientId: ClientId): Promise<void> {
  void api;
  void clientId;
  throw new Error('downloadClient: not built yet');
}
