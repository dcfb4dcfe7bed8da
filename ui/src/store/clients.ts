// The client cards: detection, path binding, the launch and API key modals, and the mark a
// successful launch leaves on a card.
import type { Plan } from '../api/records';
import { NativeBridge, type ClientId } from '../bridge/native';
import type { StoreApi } from './types';

/**
 * Runs detection and takes its answer as the whole truth for each card it names: a path, version or
 * configuration file it no longer reports is cleared. A card the answer leaves out, or every card when
 * detection could not run, is marked 'failed' (unknown) instead of keeping a guess.
 */
export async function refreshClientsDetection(api: StoreApi): Promise<void> {
  let list: Awaited<ReturnType<typeof NativeBridge.detectClients>> = null;
  try {
    list = await NativeBridge.detectClients(NativeBridge.getCustomPaths());
  } catch (error) {
    console.error('探测客户端状态异常', error);
  }
  api.setState((st) => ({
    clients: st.clients.map((card) => {
      const found = list?.find((d) => d.id === card.id);
      if (!found) {
        // a card the last detection did describe keeps that answer; one never detected stays unknown
        return card.detection === 'done' ? card : { ...card, detection: 'failed' as const, installed: false, isRunning: false };
      }
      const installed = Boolean(found.installed);
      return {
        ...card,
        installed,
        isRunning: installed && Boolean(found.is_running),
        installPath: installed ? found.install_path || '' : '',
        version: installed ? found.version || '' : '',
        configPath: found.config_path || '',
        source: installed ? found.source ?? '' : '',
        detection: 'done' as const,
      };
    }),
  }));
}

export async function setClientCustomPath(api: StoreApi, clientId: ClientId, path: string): Promise<void> {
  NativeBridge.saveCustomPath(clientId, path);
  await refreshClientsDetection(api);
}

export async function scanAndAttachRunningClient(api: StoreApi, clientId: ClientId): Promise<boolean> {
  const path = await NativeBridge.scanRunningClient(clientId);
  if (!path) return false;
  await setClientCustomPath(api, clientId, path);
  return true;
}

export async function pickAndSetClientPath(api: StoreApi, clientId: ClientId, clientName: string): Promise<boolean> {
  const path = await NativeBridge.pickClientExecutable(clientName);
  if (!path) return false;
  await setClientCustomPath(api, clientId, path);
  return true;
}

export function bindClientToPlan(api: StoreApi, clientId: ClientId, planId: string): void {
  api.setState((st) => ({ clients: st.clients.map((c) => (c.id === clientId ? { ...c, boundPlanId: planId } : c)) }));
}

/** The local time of day as "HH:MM" (the card's last launch time). */
export function localTimeText(date: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** Marks a card after a successful launch: bound to the plan, running, launched now (local time). */
export function markClientLaunched(api: StoreApi, clientId: ClientId, planId: string, at: Date = new Date()): void {
  api.setState((st) => ({
    clients: st.clients.map((c) =>
      c.id === clientId ? { ...c, boundPlanId: planId, isRunning: true, lastLaunchTime: localTimeText(at) } : c,
    ),
  }));
}

export function openLaunchModal(api: StoreApi, plan?: Plan | null): void {
  const st = api.getState();
  api.setState({ selectedPlanForLaunch: plan ?? st.plans[0] ?? null, isLaunchModalOpen: true });
  void refreshClientsDetection(api);
}

export function closeLaunchModal(api: StoreApi): void {
  api.setState({ isLaunchModalOpen: false });
}

export function openApiKeyModal(api: StoreApi, plan?: Plan | null): void {
  const st = api.getState();
  api.setState({ selectedPlanForApiKey: plan ?? st.plans[0] ?? null, isApiKeyModalOpen: true });
}

export function closeApiKeyModal(api: StoreApi): void {
  api.setState({ isApiKeyModalOpen: false });
}

export function toggleSkillMount(api: StoreApi, skillId: string, clientId: ClientId): void {
  api.setState((st) => ({
    skills: st.skills.map((s) => {
      if (s.id !== skillId) return s;
      const mounted = s.mountedClients.includes(clientId)
        ? s.mountedClients.filter((c) => c !== clientId)
        : [...s.mountedClients, clientId];
      return { ...s, mountedClients: mounted };
    }),
  }));
}

export function batchMountAllClients(api: StoreApi, skillId: string): void {
  api.setState((st) => {
    const installed = new Set(st.clients.filter((c) => c.installed).map((c) => c.id));
    return {
      skills: st.skills.map((s) => {
        if (s.id !== skillId) return s;
        const add = s.targetClients.filter((c) => installed.has(c) && !s.mountedClients.includes(c));
        return { ...s, mountedClients: [...s.mountedClients, ...add] };
      }),
    };
  });
}
