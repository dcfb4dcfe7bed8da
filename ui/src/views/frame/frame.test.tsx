import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage } from '../../api/storage';
import type { Plan } from '../../api/records';
import { LOCALES, loadLocale, resetI18nForTests } from '../../i18n';
import { createAppStore, type AppStoreHandle } from '../../store/createStore';
import { setUnreadNoticeCount } from '../../store/noticeBadge';
import { App } from '../App';
import { getLastMainTab, resetNavigationForTests } from './navigation';

// Rendering the whole frame takes a while on a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

let handle: AppStoreHandle;

beforeEach(async () => {
  setStorage(new MemoryStorage());
  resetI18nForTests();
  resetNavigationForTests();
  await Promise.all(LOCALES.map((l) => loadLocale(l.code)));
  vi.stubGlobal('fetch', () => new Promise(() => {}));
  handle = createAppStore({ events: null, document: null });
});

afterEach(() => {
  cleanup();
  handle.stop();
  setUnreadNoticeCount(0);
  vi.unstubAllGlobals();
  setStorage(undefined);
});

const plan = (id: string, active: boolean) => ({ id, planName: id, active, apiKey: `sk-${id}-0123456789` }) as unknown as Plan;

function signIn(plans: Plan[], membershipLevel: 'VIP' | 'FREE' = 'VIP') {
  const { user } = handle.api.getState();
  act(() =>
    handle.api.setState({
      user: { ...user, email: 'demo@vornic.local', username: 'demo', isLoggedIn: true, balance: 128.5, membershipLevel },
      plans,
    }),
  );
}

describe('title bar', () => {
  it('signed in: wallet, account with badge, sign-out; signed out: the sign-in button opens the modal', async () => {
    render(<App store={handle} />);
    fireEvent.click(screen.getByRole('button', { name: '登录 / 注册' }));
    expect(handle.api.getState().activeModal).toBe('auth');
    act(() => handle.api.setState({ activeModal: null }));

    signIn([plan('a', true), plan('b', false)]);
    expect(within(screen.getByTestId('wallet')).getByText('$128.50')).toBeTruthy();
    expect(within(screen.getByTestId('account')).getByText('demo@vornic.local')).toBeTruthy();
    expect(within(screen.getByTestId('account')).getByText('D')).toBeTruthy();
    expect(screen.getByTestId('membership-badge').textContent).toBe('VIP');
    expect(screen.getByTestId('plan-count').textContent).toBe('2');

    fireEvent.click(screen.getByTestId('wallet'));
    expect(handle.api.getState().activeTab).toBe('wallet-recharge');

    fireEvent.click(screen.getByRole('button', { name: '退出登录' }));
    expect(handle.api.getState().user.isLoggedIn).toBe(false);
    expect(screen.queryByTestId('plan-count')).toBeNull();
    expect(screen.getByRole('button', { name: '登录 / 注册' })).toBeTruthy();
  });

  it.each([
    // [plans, membership, badge]
    [[], 'FREE', 'FREE'],
    [[], 'VIP', 'VIP'],
    [[plan('x', false)], 'FREE', 'FREE'],
    [[plan('x', true)], 'FREE', 'VIP'],
  ] as const)('badge with %j and level %s reads %s', (plans, level, badge) => {
    render(<App store={handle} />);
    signIn([...plans], level);
    expect(screen.getByTestId('membership-badge').textContent).toBe(badge);
  });

  it('puts the window buttons left in the order close, minimise, maximise for the macOS style', () => {
    render(<App store={handle} />);
    act(() => handle.api.getState().setTitleBarTheme('macos'));
    const bar = screen.getByTestId('title-bar');
    const labels = Array.from(bar.querySelectorAll('button[aria-label]')).map((b) => b.getAttribute('aria-label'));
    expect(labels.slice(0, 3)).toEqual(['关闭 (收起至托盘)', '最小化', '最大化']);
  });
});

describe('sidebar, routing and the rest of the frame', () => {
  it('routes tabs and remembers the last main tab', async () => {
    render(<App store={handle} />);
    signIn([plan('a', true)]);
    fireEvent.click(screen.getByRole('button', { name: '购买套餐' }));
    expect(handle.api.getState().activeTab).toBe('shop');
    fireEvent.click(screen.getByRole('button', { name: '设置与本地 API' }));
    expect(await screen.findByTestId('settings-view', {}, { timeout: 15000 })).toBeTruthy(); // loads on demand
    act(() => handle.api.getState().setActiveTab('support-chat'));
    expect(getLastMainTab()).toBe('settings');
  });

  it('shows the notices dot and the unread count in the tooltip', () => {
    render(<App store={handle} />);
    expect(screen.queryByTestId('unread-dot')).toBeNull();
    act(() => setUnreadNoticeCount(3));
    expect(screen.getByTestId('unread-dot')).toBeTruthy();
    expect(screen.getByRole('button', { name: '消息通知' }).getAttribute('title')).toBe('消息通知 (3 条未读)');
  });

  it('status bar follows the gateway record and opens the diagnostics modal', () => {
    render(<App store={handle} />);
    const port = () => screen.getByTestId('titlebar-port').getAttribute('data-state');
    expect(screen.getByText('网关状态未知（尚未测得）')).toBeTruthy();
    expect(port()).toBe('unknown');
    act(() => void handle.api.getState().toggleGateway()); // nothing to switch on without the native half
    expect(screen.getByText('网关状态未知（尚未测得）')).toBeTruthy();
    act(() => handle.api.setState((s) => ({ gateway: { ...s.gateway, isRunning: true, measured: true } })));
    expect(screen.getByText('网关运行中: http://127.0.0.1:19810/v1')).toBeTruthy();
    expect(port()).toBe('running');
    act(() => handle.api.setState((s) => ({ gateway: { ...s.gateway, isRunning: false, measured: true } })));
    expect(screen.getByText('网关已停止')).toBeTruthy();
    expect(port()).toBe('stopped');
    fireEvent.click(screen.getByRole('button', { name: /一键网络体检/ }));
    expect(handle.api.getState().activeModal).toBe('diagnostics');
  });

  it('support button opens the contact modal; the toast shows and closes', () => {
    render(<App store={handle} />);
    fireEvent.click(screen.getByRole('button', { name: /联系客服/ }));
    expect(handle.api.getState().isContactModalOpen).toBe(true);
    act(() => handle.api.getState().showToast('⚡ 极速启动成功', 'Codex 已拉起', 'success', 'codex'));
    const toast = screen.getByTestId('toast');
    expect(within(toast).getByText('Codex 已拉起')).toBeTruthy();
    expect(toast.querySelector('[data-icon="codex"]')).toBeTruthy(); // the client's own icon
    fireEvent.click(within(toast).getByRole('button', { name: '关闭' }));
    expect(screen.queryByTestId('toast')).toBeNull();
  });

  it('publishes the store as __appStore', () => {
    render(<App store={handle} />);
    signIn([]);
    expect((globalThis as { __appStore?: { user: { email: string } } }).__appStore?.user.email).toBe('demo@vornic.local');
  });
});

describe('settings: LAN sharing', () => {
  it.each([
    // [the person confirms the warning, LAN sharing afterwards]
    [false, false],
    [true, true],
  ])('turning LAN sharing on asks first (confirmed: %s)', async (confirmed, allowLan) => {
    const confirm = vi.fn(() => confirmed);
    vi.stubGlobal('confirm', confirm);
    render(<App store={handle} />);
    act(() => handle.api.getState().setActiveTab('settings'));
    await screen.findByTestId('settings-view', {}, { timeout: 15000 });
    fireEvent.click(screen.getByRole('switch', { name: '允许局域网其他设备接入 (0.0.0.0 广播)' }));
    expect(confirm).toHaveBeenCalledOnce();
    expect(String(confirm.mock.calls[0])).toContain('本地密钥');
    await act(async () => {});
    expect(handle.api.getState().gateway.allowLan).toBe(allowLan);
  });
});
