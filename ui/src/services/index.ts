// The account-side background services, started once by the store's provider after its start-up:
// the heartbeat, the silent version check (and the manual one on "halvex:check-update"), and the
// notices with pop-ups at start and whenever the signed-in state changes.
import type { StoreApi } from '../store/types';
import { startHeartbeat } from './heartbeat';
import { NoticeActions } from './notices';
import { checkForUpdate, type ToastFn } from './updateCheck';

export const CHECK_UPDATE_EVENT = 'halvex:check-update';

/** Starts the services; returns the function that stops their timers and listeners. */
export function startAccountServices(api: StoreApi): () => void {
  const toast: ToastFn = (title, message, type) => api.getState().showToast(title, message, type);
  const stopHeartbeat = startHeartbeat();
  void checkForUpdate(false, toast);
  void NoticeActions.fetchNotifications(true);

  let signedIn = api.getState().user.isLoggedIn;
  const unsubscribe = api.subscribe(() => {
    const now = api.getState().user.isLoggedIn;
    if (now === signedIn) return;
    signedIn = now;
    void NoticeActions.fetchNotifications(true);
  });

  const onCheck = () => void checkForUpdate(true, toast);
  window.addEventListener(CHECK_UPDATE_EVENT, onCheck);
  return () => {
    stopHeartbeat();
    unsubscribe();
    window.removeEventListener(CHECK_UPDATE_EVENT, onCheck);
  };
}

export { NoticeActions, NotificationService, getNoticeState, subscribeNotices, activePopup } from './notices';
export type { Notice, NoticeState } from './notices';
