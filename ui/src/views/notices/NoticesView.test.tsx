import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage } from '../../api/storage';
import { NoticeActions, resetNoticeStateForTests } from '../../services/notices';
import { AppStoreContext } from '../../store/context';
import { installFakeFetch } from '../../test-support';
import { testStore } from '../ledger/testStore';
import NoticesView from './NoticesView';
import { NoticePopup } from './NoticePopup';

const n = (id: string, popup: boolean, type = 'system') => ({ id, title: `T-${id}`, content: 'c', type, popup, is_read: false, created_at: 1_780_000_000_000 });

beforeEach(() => {
  setStorage(new MemoryStorage());
  resetNoticeStateForTests();
  installFakeFetch((url) =>
    url.includes('/client/notifications')
      ? { body: { code: 0, message: 'ok', data: { notifications: [n('a', true), n('b', true, 'emergency'), n('c', true, 'maintenance'), n('d', false, 'activity')] } } }
      : { status: 404, body: { code: 404, message: 'x', data: null } },
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('notices views', () => {
  it('numbers the pop-up queue 1/3 to 3/3 and empties it after the last', async () => {
    render(<NoticePopup />);
    await act(() => NoticeActions.fetchNotifications(true));
    expect(screen.getByTestId('popup-position').textContent).toBe('1 / 3');
    expect(screen.getByTestId('popup-confirm').textContent).toBe('我知道了 (下一条)');
    fireEvent.click(screen.getByTestId('popup-confirm'));
    expect(screen.getByTestId('popup-position').textContent).toBe('2 / 3');
    expect(screen.getByText('紧急告警')).toBeTruthy();
    fireEvent.click(screen.getByTestId('popup-confirm'));
    expect(screen.getByTestId('popup-position').textContent).toBe('3 / 3');
    expect(screen.getByTestId('popup-confirm').textContent).toBe('我知道了 / 确认');
    fireEvent.click(screen.getByTestId('popup-confirm'));
    expect(screen.queryByTestId('notice-popup')).toBeNull();
  });

  type Route = Parameters<typeof installFakeFetch>[0];
  it.each<[string, ReturnType<Route>, string]>([
    ['the cloud answers 502', { status: 502, body: { code: 502, message: 'Bad Gateway', data: null } }, 'Bad Gateway'],
    ['the network is down', 'failed-to-fetch', '连接云端服务失败'],
  ])('says the list could not be loaded when %s, keeps the built-in notice below, and a retry recovers', async (_case, down, reason) => {
    let up = false;
    installFakeFetch((url) =>
      url.includes('/client/notifications')
        ? up
          ? { body: { code: 0, message: 'ok', data: { notifications: [n('a', false)] } } }
          : down
        : { status: 404, body: { code: 404, message: 'x', data: null } },
    );
    await act(() => NoticeActions.fetchNotifications(false));
    render(
      <AppStoreContext.Provider value={testStore({ activeTab: 'notifications' })}>
        <NoticesView />
      </AppStoreContext.Provider>,
    );
    const alert = screen.getByTestId('notices-load-error');
    expect(alert.textContent).toContain('无法从服务获取通知');
    expect(alert.textContent).toContain(reason);
    expect(screen.getAllByTestId('notice-item')).toHaveLength(1); // the built-in notice

    up = true;
    await act(async () => fireEvent.click(screen.getByTestId('notices-retry')));
    await vi.waitFor(() => expect(screen.queryByTestId('notices-load-error')).toBeNull());
    expect(screen.getByText('T-a')).toBeTruthy();
  });

  it('filters, marks one read with the tick without opening it, and opens a notice as a pop-up', async () => {
    await act(() => NoticeActions.fetchNotifications(false));
    render(
      <AppStoreContext.Provider value={testStore({ activeTab: 'notifications' })}>
        <NoticesView />
        <NoticePopup />
      </AppStoreContext.Provider>,
    );
    expect(screen.getByTestId('notices-unread').textContent).toBe('4 条未读');
    fireEvent.click(screen.getAllByTestId('notice-mark-read')[0]!);
    expect(screen.queryByTestId('notice-popup')).toBeNull();
    expect(screen.getByRole('tab', { name: '已读 (1)' })).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: '已读 (1)' }));
    fireEvent.click(screen.getByTestId('notice-item'));
    expect(screen.getByTestId('popup-title').textContent).toBe('T-a');
    expect(screen.queryByTestId('popup-position')).toBeNull();
  });
});
