import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, readItem, setStorage, writeItem } from '../api/storage';
import type { AppVersionRecord } from '../api/types';
import { startStatsReloads } from '../views/stats/reloads';
import { getUnreadNoticeCount as getNoticeUnread } from '../store/noticeBadge';
import { installFakeFetch } from '../test-support';
import { startHeartbeat } from './heartbeat';
import { LOCAL_READS_KEY, NoticeActions, activePopup, getNoticeState, resetNoticeStateForTests } from './notices';
import { checkForUpdate } from './updateCheck';
import { snoozeKey } from './version';

beforeEach(() => {
  setStorage(new MemoryStorage());
  resetNoticeStateForTests();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('timers', () => {
  it('beats at once and then every 45 s, ignoring failures', async () => {
    vi.useFakeTimers();
    const send = vi.fn().mockRejectedValueOnce(new Error('offline')).mockResolvedValue({});
    const stop = startHeartbeat(send);
    expect(send).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(44_999);
    expect(send).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(send).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(90_000);
    expect(send).toHaveBeenCalledTimes(4);
    stop();
    await vi.advanceTimersByTimeAsync(90_000);
    expect(send).toHaveBeenCalledTimes(4);
  });

  it('reloads the statistics every 20 s while visible and on focus, and stops', async () => {
    vi.useFakeTimers();
    let visible = true;
    const reload = vi.fn();
    const target = new EventTarget();
    const stop = startStatsReloads(reload, () => visible, target as unknown as Window);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(reload).toHaveBeenCalledTimes(1);
    visible = false;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(reload).toHaveBeenCalledTimes(1); // hidden: skipped
    target.dispatchEvent(new Event('focus'));
    expect(reload).toHaveBeenCalledTimes(2);
    visible = true;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(reload).toHaveBeenCalledTimes(3);
    stop();
    target.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(reload).toHaveBeenCalledTimes(3);
  });
});

const notice = (id: string, popup: boolean, isRead = false) => ({
  id, title: `Halvex ${id}`, content: 'c', type: 'system', popup, is_read: isRead, publisher_name: 'Halvex 官方', created_at: 1,
});

function cloudNotices(list: unknown[] | 'fail' | 'empty') {
  return installFakeFetch((url, init) => {
    if (url.includes('/client/notifications')) {
      if ((init.method ?? 'GET') === 'POST') return { status: 401, body: { code: 401, message: 'no', data: null } };
      if (list === 'fail') return { status: 500, body: { code: 500, message: 'down', data: null } };
      return { body: { code: 0, message: 'ok', data: { notifications: list === 'empty' ? [] : list } } };
    }
    return { status: 404, body: { code: 404, message: 'none', data: null } };
  });
}

describe('notices', () => {
  it('falls back to the built-in notice only when the cloud fails; an empty list shows none', async () => {
    cloudNotices('fail');
    await NoticeActions.fetchNotifications(false);
    expect(getNoticeState().notifications.map((n) => n.id)).toEqual(['notif_welcome_2026']);
    cloudNotices('empty');
    await NoticeActions.fetchNotifications(false);
    expect(getNoticeState().notifications).toEqual([]);
    expect(getNoticeUnread()).toBe(0);
  });

  it('keeps a notice read on this machine although the cloud rejects the mark and still says unread', async () => {
    const fake = cloudNotices([notice('a', false), notice('b', false)]);
    await NoticeActions.fetchNotifications(false);
    expect(getNoticeUnread()).toBe(2);
    expect(getNoticeState().notifications[0]!.title).toBe('Vornic AI a'); // "Halvex" is the brand
    await NoticeActions.markAsRead('a');
    expect(fake.calls.some((c) => c.init.method === 'POST' && String(c.init.body).includes('"a"'))).toBe(true);
    expect(JSON.parse(readItem(LOCAL_READS_KEY)!)).toEqual(['a']);
    resetNoticeStateForTests(); // a restart
    await NoticeActions.fetchNotifications(false);
    expect(getNoticeState().notifications.map((n) => [n.id, n.is_read])).toEqual([['a', true], ['b', false]]);
    expect(getNoticeUnread()).toBe(1);
  });

  it('queues unread pop-ups 1 to 3; closing at the second leaves it and the third unread', async () => {
    cloudNotices([notice('p1', true), notice('p2', true), notice('x', false), notice('p3', true), notice('r', true, true)]);
    await NoticeActions.fetchNotifications(true);
    let s = getNoticeState();
    expect(s.popupQueue.map((n) => n.id)).toEqual(['p1', 'p2', 'p3']);
    expect(activePopup()?.id).toBe('p1');
    NoticeActions.confirmCurrentPopup();
    s = getNoticeState();
    expect([s.currentPopupIndex, activePopup()?.id, s.unreadCount]).toEqual([1, 'p2', 3]);
    NoticeActions.closePopup();
    s = getNoticeState();
    expect(activePopup()).toBeNull();
    expect(s.notifications.filter((n) => !n.is_read).map((n) => n.id)).toEqual(['p2', 'x', 'p3']);
  });

  it('confirms through the whole queue, then closes and empties it', async () => {
    cloudNotices([notice('p1', true), notice('p2', true)]);
    await NoticeActions.fetchNotifications(true);
    NoticeActions.confirmCurrentPopup();
    NoticeActions.confirmCurrentPopup();
    const s = getNoticeState();
    expect([s.isPopupOpen, s.popupQueue.length, s.unreadCount]).toEqual([false, 0, 0]);
    expect(JSON.parse(readItem(LOCAL_READS_KEY)!)).toEqual(['p1', 'p2']);
  });

  it('marks all read and closes the pop-up', async () => {
    cloudNotices([notice('p1', true), notice('b', false)]);
    await NoticeActions.fetchNotifications(true);
    await NoticeActions.markAllAsRead();
    const s = getNoticeState();
    expect([s.unreadCount, s.isPopupOpen, getNoticeUnread()]).toEqual([0, false, 0]);
    expect(JSON.parse(readItem(LOCAL_READS_KEY)!).sort()).toEqual(['b', 'p1']);
  });
});

describe('version check', () => {
  const record = (over: Partial<AppVersionRecord> = {}): AppVersionRecord => ({
    hasUpdate: true, latestVersion: 'v1.0.27', currentVersion: 'v1.0.26', forceUpdate: false,
    downloadUrl: 'http://x/a.exe', fileSizeBytes: 100, changelog: '', ...over,
  });
  const run = async (manual: boolean, r: AppVersionRecord | null | Error, now = 1_000) => {
    const toast = vi.fn();
    const open = vi.fn();
    await checkForUpdate(manual, toast, {
      fetchVersion: () => (r instanceof Error ? Promise.reject(r) : Promise.resolve(r)),
      platform: () => 'windows',
      now: () => now,
      open,
    });
    return { toast, open };
  };

  it.each([
    ['silent, update', false, record(), true, null],
    ['manual, update', true, record(), true, null],
    ['manual, only an upper-case V differs', true, record({ latestVersion: 'V1.0.26', hasUpdate: true }), false, '当前已是最新版本'],
    ['silent, only a V differs', false, record({ latestVersion: 'V1.0.26', hasUpdate: true }), false, null],
    ['manual, no update', true, record({ hasUpdate: false, latestVersion: 'v1.0.25' }), false, '当前已是最新版本'],
    ['manual, no answer', true, null, false, null],
    ['manual, failure', true, new Error('网络错误'), false, '检查更新失败'],
    ['silent, failure', false, new Error('网络错误'), false, null],
  ] as const)('%s', async (_, manual, r, opens, toastTitle) => {
    const { toast, open } = await run(manual, r as AppVersionRecord | null | Error);
    expect(open).toHaveBeenCalledTimes(opens ? 1 : 0);
    if (toastTitle) expect(toast.mock.calls[0]?.[0]).toBe(toastTitle);
    else expect(toast).not.toHaveBeenCalled();
  });

  it('stays quiet while snoozed unless manual or forced, and again after 24 hours', async () => {
    writeItem(snoozeKey('V1.0.27'), String(5_000));
    expect((await run(false, record({ latestVersion: 'V1.0.27' }), 4_999)).open).not.toHaveBeenCalled();
    expect((await run(true, record({ latestVersion: 'V1.0.27' }), 4_999)).open).toHaveBeenCalled();
    expect((await run(false, record({ latestVersion: 'V1.0.27', forceUpdate: true }), 4_999)).open).toHaveBeenCalled();
    expect((await run(false, record({ latestVersion: 'V1.0.27' }), 5_000)).open).toHaveBeenCalled();
  });
});
