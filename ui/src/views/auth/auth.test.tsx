import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage } from '../../api/storage';
import { LOCALES, loadLocale, resetI18nForTests, setLocale } from '../../i18n';
import { AppStoreContext } from '../../store/context';
import { createAppStore, type AppStoreHandle } from '../../store/createStore';
import AuthModal from './AuthModal';
import { validateAuthForm } from './validate';

// Rendering the whole frame takes a while on a loaded machine.
vi.setConfig({ testTimeout: 30_000 });

describe('sign-in form checks, in order', () => {
  it.each([
    // [mode, email, password, agreed, key]
    ['login', '   ', '', false, 'cockpit.authModal.errEmailRequired'],
    ['login', 'a@b.c', '', true, 'cockpit.authModal.errPasswordRequired'],
    ['login', 'a@b.c', '12345', true, null], // the length rule is for registration only
    ['register', 'a@b.c', '12345', false, 'cockpit.authModal.errPasswordShort'],
    ['register', 'a@b.c', '123456', false, 'cockpit.authModal.errAgreementRequired'],
    ['register', 'a@b.c', '123456', true, null],
    ['register', '', '1', false, 'cockpit.authModal.errEmailRequired'],
  ] as const)('%s %j / %j agreed=%s gives %s', (mode, email, password, agreed, key) => {
    expect(validateAuthForm({ mode, email, password, agreed })).toBe(key);
  });
});

describe('the sign-in modal', () => {
  let handle: AppStoreHandle;
  beforeEach(async () => {
    setStorage(new MemoryStorage());
    resetI18nForTests();
    await Promise.all(LOCALES.map((l) => loadLocale(l.code)));
    handle = createAppStore({ events: null, document: null });
    handle.api.setState({ activeModal: 'auth' });
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    setStorage(undefined);
  });

  function Harness() {
    return (
      <AppStoreContext.Provider value={handle.api.getState()}>
        <AuthModal />
      </AppStoreContext.Provider>
    );
  }

  it('shows the check texts, sends a 5-character password on sign-in, and shows the service message', async () => {
    const login = vi.fn().mockRejectedValue(new Error('邮箱或密码错误'));
    handle.api.setActions({ ...handle.api.getState(), login });
    render(<Harness />);
    fireEvent.click(screen.getByRole('button', { name: '立即登录' }));
    expect(screen.getByRole('alert').textContent).toBe('请输入您的电子邮箱地址');
    fireEvent.change(screen.getByPlaceholderText('name@example.com'), { target: { value: '  demo@vornic.local ' } });
    fireEvent.click(screen.getByRole('button', { name: '立即登录' }));
    expect(screen.getByRole('alert').textContent).toBe('请输入登录密码');
    fireEvent.change(screen.getByPlaceholderText('不少于 6 位密码'), { target: { value: '12345' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '立即登录' })));
    expect(login).toHaveBeenCalledWith('demo@vornic.local', '12345');
    expect(screen.getByRole('alert').textContent).toBe('邮箱或密码错误');
  });

  it('register: short password, then agreement; the unticked box disables the button; terms overlay by language', () => {
    render(<Harness />);
    fireEvent.click(screen.getByRole('tab', { name: '新用户注册' }));
    fireEvent.change(screen.getByPlaceholderText('name@example.com'), { target: { value: 'x@y.z' } });
    fireEvent.change(screen.getByPlaceholderText('不少于 6 位密码'), { target: { value: '12345' } });
    fireEvent.click(screen.getByRole('button', { name: '立即注册并进入客户端' }));
    expect(screen.getByRole('alert').textContent).toBe('密码长度不能少于 6 位');
    fireEvent.click(screen.getByRole('checkbox'));
    expect((screen.getByRole('button', { name: '立即注册并进入客户端' }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: '《隐私政策》' }));
    expect(screen.getByTestId('terms-overlay').textContent).toContain('Vornic AI 隐私政策');
    act(() => setLocale('en-US'));
    expect(screen.getByTestId('terms-overlay').textContent).toContain('Vornic AI Privacy Policy');
    fireEvent.click(screen.getAllByRole('button', { name: 'Close & Return' }).at(-1)!);
    expect(screen.queryByTestId('terms-overlay')).toBeNull();
  });
});
