import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage, StorageKeys } from '../api/storage';
import { LOCALES, loadLocale, resetI18nForTests, setLocale } from '../i18n';
import { App } from './App';
import { resetWindowStoreForTests } from '../store/AppStoreProvider';

// Rendering the whole frame takes a while on a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

let calls: Array<[string, unknown]>;
let store: MemoryStorage;

beforeEach(async () => {
  resetWindowStoreForTests();
  // The frame's own tests send nothing to a cloud: every request stays pending.
  vi.stubGlobal('fetch', () => new Promise(() => {}));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  store = new MemoryStorage();
  setStorage(store);
  resetI18nForTests();
  await Promise.all(LOCALES.map((l) => loadLocale(l.code)));
  calls = [];
  (globalThis as Record<string, unknown>).__VORNIC__ = {
    invoke: (command: string, args: unknown) => {
      calls.push([command, args]);
      return Promise.resolve(null);
    },
  };
});

afterEach(() => {
  cleanup();
  delete (globalThis as Record<string, unknown>).__VORNIC__;
  document.documentElement.classList.remove('dark');
  setStorage(undefined);
  vi.unstubAllGlobals();
});

// The store asks the native half for the local gateway's status at start; these tests look at the rest.
const commands = () => calls.map(([c]) => c).filter((c) => c !== 'local_gateway_status');

describe('cockpit frame', () => {
  it('shows the brand, the version, the sidebar in order and the gateway status', async () => {
    render(<App />);
    expect(screen.getAllByText('Vornic AI').length).toBeGreaterThan(0);
    expect(screen.getAllByText('v1.0.26').length).toBeGreaterThan(0);
    const nav = screen.getByRole('navigation');
    const labels = Array.from(nav.querySelectorAll('button[aria-label]')).map((b) => b.getAttribute('aria-label'));
    expect(labels).toEqual(['我的套餐', '购买套餐', '资金流水', '消耗统计', '消息通知', '请求日志', '设置与本地 API', '切换为深色模式']);
    // nothing measured the gateway yet (no native half): neither running nor stopped is claimed
    expect(screen.getByText('网关状态未知（尚未测得）')).toBeTruthy();
    expect(screen.queryByText(/网关运行中/)).toBeNull();
    expect(await screen.findByText('请先登录 Vornic AI 客户端', {}, { timeout: 15000 })).toBeTruthy(); // the plans view loads on demand
  });

  it('shows the cached portal brand name', async () => {
    store.setItem(StorageKeys.brandCache, JSON.stringify({ brand_name: 'Nimbus', api_base_url: 'https://gw.nimbus.test/v1' }));
    render(<App />);
    expect(await screen.findByText('请先登录 Nimbus 客户端', {}, { timeout: 15000 })).toBeTruthy(); // the plans view loads on demand
    expect(screen.getByText('https://gw.nimbus.test/v1')).toBeTruthy();
  });

  it('calls the window commands from the window buttons', async () => {
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: '最小化' }));
    fireEvent.click(screen.getByRole('button', { name: '最大化' }));
    fireEvent.click(screen.getByRole('button', { name: '关闭 (收起至托盘)' }));
    await act(async () => {});
    expect(commands()).toEqual(['minimize_window', 'toggle_maximize_window', 'close_window']);
  });

  it('drags from free title bar space, never from its controls; a double press maximises', async () => {
    render(<App />);
    const bar = screen.getByTestId('title-bar');
    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    fireEvent.mouseDown(bar, { button: 2, detail: 1 });
    fireEvent.mouseDown(screen.getByRole('button', { name: '最小化' }), { button: 0, detail: 1 });
    fireEvent.mouseDown(screen.getByTitle('切换语言'), { button: 0, detail: 1 });
    fireEvent.mouseDown(bar, { button: 0, detail: 2 });
    await act(async () => {});
    expect(commands()).toEqual(['start_drag_window', 'toggle_maximize_window']);
  });

  it('switches the theme class on the root element', () => {
    render(<App />);
    fireEvent.click(screen.getByRole('button', { name: '切换为深色模式' }));
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '切换为浅色模式' }));
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });

  it('switches the language from the title bar and closes the list on an outside press', async () => {
    render(<App />);
    fireEvent.click(screen.getByTitle('切换语言'));
    expect(screen.getByText('Language / 语言')).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByText('Language / 语言')).toBeNull();

    fireEvent.click(screen.getByTitle('切换语言'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'English' }));
    expect(screen.queryByText('Language / 语言')).toBeNull();
    expect(screen.getByRole('button', { name: 'Close (Minimize to Tray)' })).toBeTruthy();
    expect(await screen.findByText('Please Sign In to Vornic AI', {}, { timeout: 15000 })).toBeTruthy(); // the plans view loads on demand
    expect(store.getItem(StorageKeys.locale)).toBe('en-US');

    act(() => setLocale('zh-TW'));
    expect(screen.getByRole('button', { name: '關閉 (收起至系統匣)' })).toBeTruthy();
    expect(screen.getByRole('button', { name: '我的方案' })).toBeTruthy();
  });

  it('announces an update check and shows the checking text for 1.5 s', () => {
    vi.useFakeTimers();
    try {
      const seen = vi.fn();
      window.addEventListener('halvex:check-update', seen);
      render(<App />);
      fireEvent.click(screen.getByTitle('检查更新'));
      expect(seen).toHaveBeenCalledTimes(1);
      expect(screen.getByText('检查中...')).toBeTruthy();
      act(() => vi.advanceTimersByTime(1500));
      expect(screen.queryByText('检查中...')).toBeNull();
      window.removeEventListener('halvex:check-update', seen);
    } finally {
      vi.useRealTimers();
    }
  });
});
