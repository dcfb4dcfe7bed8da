// The clients this program manages: those the background sync keeps in step, and those the person
// launched or configured from the page (remembered in page storage). Diagnostics check, and the repair
// rewrites, only these; any other client's files are the person's own business.
import { readItem, StorageKeys, writeItem } from '../api/storage';
import type { ClientId } from '../bridge/native';
import { SYNCED_CLIENTS } from './sync';

function storedList(): string[] {
  const raw = readItem(StorageKeys.managedClients);
  if (!raw) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

/** Every managed client id: the synced ones first, then those the person set up from the page. */
export function managedClients(): Set<string> {
  return new Set<string>([...SYNCED_CLIENTS, ...storedList()]);
}

export function isManagedClient(clientId: string): boolean {
  return managedClients().has(clientId);
}

/** Remembers a client the person launched or configured from the page. */
export function markClientManaged(clientId: ClientId | string): void {
  const list = storedList();
  if (list.includes(clientId)) return;
  writeItem(StorageKeys.managedClients, JSON.stringify([...list, clientId]));
}
