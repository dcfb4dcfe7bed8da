// Service notices: the notice service (cloud list, built-in fallback, read marks kept locally and on
// the cloud) and the page-wide notice state (list, unread count, pop-up queue). The state lives outside
// the application store; every change is published as a copy to its subscribers and to the sidebar's
// unread badge.
import { fetchNotifications as fetchNoticeList, markNotificationsRead } from '../api/endpoints';
import { readItem, writeItem } from '../api/storage';
import type { WireNotification } from '../api/types';
import { getBrandName, t } from '../i18n';
import { setUnreadNoticeCount } from '../store/noticeBadge';

export const LOCAL_READS_KEY = 'halvex_local_notif_reads';

export interface Notice extends WireNotification {
  /** When this page marked it read (milliseconds). */
  read_at?: number;
}

function brandName(): string {
  return getBrandName() || 'AI';
}

export function builtInNotice(brand: string = brandName()): Notice {
  const at = 177984e7; // 27 May 2026, 00:00 UTC
  return {
    id: 'notif_welcome_2026',
    title: t('cockpit.ownTexts.welcomeTitle', { brand }),
    content: t('cockpit.ownTexts.welcomeContent', { brand }),
    type: 'system',
    priority: 'normal',
    target_type: 'all',
    popup: true,
    is_published: true,
    publisher_name: t('cockpit.ownTexts.welcomePublisher', { brand }),
    created_at: at,
    updated_at: at,
    read_count: 0,
    is_read: false,
  };
}

export function readLocalMarks(): string[] {
  const raw = readItem(LOCAL_READS_KEY);
  if (!raw) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

function addLocalMarks(ids: readonly string[]): void {
  const marks = readLocalMarks();
  let changed = false;
  for (const id of ids) {
    if (!marks.includes(id)) {
      marks.push(id);
      changed = true;
    }
  }
  if (changed) writeItem(LOCAL_READS_KEY, JSON.stringify(marks));
}

export interface NoticeList {
  notifications: Notice[];
  unreadCount: number;
  hasUnreadPopup: boolean;
  /** Why the service's list could not be loaded (the built-in notice stands in), else null. */
  loadError: string | null;
}

const replaceBrand = (text: string | undefined, brand: string) => (typeof text === 'string' ? text.split('Halvex').join(brand) : text);

export const NotificationService = {
  async getNotifications(): Promise<NoticeList> {
    const marks = new Set(readLocalMarks());
    const brand = brandName();
    let list: Notice[] = [builtInNotice(brand)];
    let loadError: string | null = null;
    try {
      const answer = await fetchNoticeList();
      if (answer && Array.isArray(answer.notifications)) list = answer.notifications.filter((n) => n && typeof n === 'object');
    } catch (error) {
      console.warn('拉取通知消息失败，使用本地预置通知兜底', error);
      loadError = (error instanceof Error ? error.message : String(error)) || 'error';
    }
    const notifications = list.map((n) => {
      const id = String(n.id);
      return {
        ...n,
        id,
        title: replaceBrand(n.title, brand) ?? '',
        content: replaceBrand(n.content, brand) ?? '',
        publisher_name: replaceBrand(n.publisher_name, brand),
        is_read: n.is_read === true || marks.has(id),
      };
    });
    const unread = notifications.filter((n) => !n.is_read);
    return { notifications, unreadCount: unread.length, hasUnreadPopup: unread.some((n) => n.popup === true), loadError };
  },

  async markAsRead(id: string): Promise<boolean> {
    addLocalMarks([id]);
    try {
      await markNotificationsRead({ id });
    } catch (error) {
      console.warn('云端标记已读失败，已保留本地已读状态', error);
    }
    return true;
  },

  async markAllAsRead(): Promise<boolean> {
    const { notifications } = await NotificationService.getNotifications();
    addLocalMarks(notifications.map((n) => n.id));
    try {
      await markNotificationsRead({ all: true });
    } catch (error) {
      console.warn('云端一键已读失败，已保留本地已读状态', error);
    }
    return true;
  },
};

// ------------------------------------------------------------------ page-wide notice state

export interface NoticeState {
  notifications: Notice[];
  unreadCount: number;
  isLoading: boolean;
  /** Why the last load failed (the list then holds the built-in notice), else null. */
  loadError: string | null;
  isPopupOpen: boolean;
  popupQueue: Notice[];
  currentPopupIndex: number;
}

const initialState = (): NoticeState => ({
  notifications: [],
  unreadCount: 0,
  isLoading: false,
  loadError: null,
  isPopupOpen: false,
  popupQueue: [],
  currentPopupIndex: 0,
});

let state: NoticeState = initialState();
const listeners = new Set<(s: NoticeState) => void>();

function publish(patch: Partial<NoticeState>): void {
  state = { ...state, ...patch };
  setUnreadNoticeCount(state.unreadCount);
  for (const l of [...listeners]) l({ ...state });
}

export function getNoticeState(): NoticeState {
  return state;
}

export function subscribeNotices(listener: (s: NoticeState) => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** The active pop-up item: the queue element at the index, or null. */
export function activePopup(s: NoticeState = state): Notice | null {
  return s.isPopupOpen ? (s.popupQueue[s.currentPopupIndex] ?? null) : null;
}

const markIn = (list: Notice[], id: string, at: number): Notice[] =>
  list.map((n) => (n.id === id && !n.is_read ? { ...n, is_read: true, read_at: at } : n));

export const NoticeActions = {
  async fetchNotifications(withPopups = false): Promise<void> {
    publish({ isLoading: true });
    try {
      const result = await NotificationService.getNotifications();
      const patch: Partial<NoticeState> = { notifications: result.notifications, unreadCount: result.unreadCount, loadError: result.loadError };
      if (withPopups) {
        const queue = result.notifications.filter((n) => !n.is_read && n.popup === true);
        if (queue.length > 0) Object.assign(patch, { popupQueue: queue, currentPopupIndex: 0, isPopupOpen: true });
      }
      publish(patch);
    } catch (error) {
      console.error('拉取通知异常', error);
    } finally {
      publish({ isLoading: false });
    }
  },

  openPopup(notice: Notice): void {
    publish({ popupQueue: [notice], currentPopupIndex: 0, isPopupOpen: true });
  },

  confirmCurrentPopup(now: number = Date.now()): void {
    const current = state.popupQueue[state.currentPopupIndex];
    if (!current) {
      publish({ isPopupOpen: false, popupQueue: [], currentPopupIndex: 0 });
      return;
    }
    const listed = state.notifications.find((n) => n.id === current.id);
    const unread = listed ? !listed.is_read : !current.is_read;
    const patch: Partial<NoticeState> = {};
    if (unread) {
      patch.notifications = markIn(state.notifications, current.id, now);
      patch.popupQueue = markIn(state.popupQueue, current.id, now);
      patch.unreadCount = Math.max(0, state.unreadCount - 1);
      void NotificationService.markAsRead(current.id);
    }
    const next = state.currentPopupIndex + 1;
    if (next < state.popupQueue.length) patch.currentPopupIndex = next;
    else Object.assign(patch, { isPopupOpen: false, popupQueue: [], currentPopupIndex: 0 });
    publish(patch);
  },

  closePopup(): void {
    publish({ isPopupOpen: false });
  },

  async markAsRead(id: string, now: number = Date.now()): Promise<void> {
    const notifications = markIn(state.notifications, id, now);
    publish({ notifications, unreadCount: notifications.filter((n) => !n.is_read).length });
    await NotificationService.markAsRead(id);
  },

  async markAllAsRead(now: number = Date.now()): Promise<void> {
    const notifications = state.notifications.map((n) => (n.is_read ? n : { ...n, is_read: true, read_at: now }));
    publish({ notifications, unreadCount: 0, isPopupOpen: false, popupQueue: [], currentPopupIndex: 0 });
    await NotificationService.markAllAsRead();
  },
};

/** Test hook: back to the empty state. */
export function resetNoticeStateForTests(): void {
  state = initialState();
  listeners.clear();
  setUnreadNoticeCount(0);
}
