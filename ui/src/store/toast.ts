// The toast: one card at a time; a toast clears itself after 3.5 s unless a newer one replaced it.
import type { ClientId } from '../bridge/native';
import type { StoreApi, Toast, ToastType } from './types';

export const TOAST_MS = 3500;

let lastId = 0;

/** Toast ids are the creation time in milliseconds, made unique when two fall in the same one. */
function newId(): string {
  const now = Date.now();
  lastId = now > lastId ? now : lastId + 1;
  return String(lastId);
}

export function showToast(api: StoreApi, title: string, message: string, type: ToastType = 'success', clientId?: ClientId): void {
  const toast: Toast = { id: newId(), title, message, type, ...(clientId ? { clientId } : {}) };
  api.setState({ toast });
  setTimeout(() => {
    if (api.getState().toast === toast) api.setState({ toast: null });
  }, TOAST_MS);
}

export function hideToast(api: StoreApi): void {
  api.setState({ toast: null });
}
