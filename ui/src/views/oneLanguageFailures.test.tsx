// One language also when things go wrong: with the cloud unreachable, answering errors, or not yet
// answering, every text the page writes itself (request failures, the built-in notice, the plan store's
// waiting and failure states, the sign-in error, the agreement and privacy texts) follows the chosen
// language. In English no Chinese character may show at all here (no cloud text reached the page),
// except the languages' own names on the language buttons; in zh-CN the prescribed texts are unchanged.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { configureHosts } from '../api/settings';
import { LOCALES, loadLocale, resetI18nForTests, setLocale, type LocaleCode } from '../i18n';
import { createAppStore, type AppStoreHandle } from '../store/createStore';
import type { CloudFixture } from '../store/sandbox.test-support';
import type { MainTab } from '../store/types';
import { App } from './App';
import { chineseOnScreen, settle, startRecordingCloud } from './oneLanguage.test-support';

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

/** A port nothing listens on: every request to it fails as a failed fetch. */
const DEAD_HOST = 'http://127.0.0.1:9';

let cloud: CloudFixture;
let cloudTexts: ReadonlySet<string>;
let handle: AppStoreHandle | null = null;

beforeAll(async () => {
  ({ cloud, cloudTexts } = await startRecordingCloud());
});

afterEach(async () => {
  cleanup();
  handle?.stop();
  handle = null;
  await fetch(`${cloud.sandbox.apiUrl}/__sandbox/reset`, { method: 'POST' });
  configureHosts({ primaryApiHost: cloud.sandbox.apiUrl });
});

afterAll(async () => {
  setLocale('zh-CN');
  await cloud?.close();
});

async function scenario(name: string, params: Record<string, unknown>): Promise<void> {
  const r = await fetch(`${cloud.sandbox.apiUrl}/__sandbox/scenario`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name, params }),
  });
  expect(r.ok).toBe(true);
}

async function show(locale: LocaleCode, opts: { wait?: boolean } = {}): Promise<AppStoreHandle> {
  resetI18nForTests();
  await loadLocale(locale);
  setLocale(locale);
  handle = createAppStore({ events: null, document: null });
  const started = handle.start();
  if (opts.wait !== false) await started;
  else void started.catch(() => {});
  render(<App store={handle} />);
  await settle();
  return handle;
}

/** The Chinese runs on screen, the cloud's own texts and the languages' own names taken out. */
const chinese = () => chineseOnScreen(cloudTexts, LOCALES.flatMap((l) => [l.label, l.nativeName, l.short]));

async function openTab(h: AppStoreHandle, tab: MainTab) {
  act(() => h.api.getState().setActiveTab(tab));
  await settle();
}

describe('the page with the cloud unreachable', () => {
  const cases: Array<[LocaleCode, { unreachable: (host: string) => string; welcome: string; offersFailed: string }]> = [
    [
      'en-US',
      {
        unreachable: (host) => `Could not reach the cloud service (${host}). Check your network connection or firewall settings.`,
        welcome: 'Welcome to Vornic AI: smart collaboration and a fast compute relay network',
        offersFailed: "Could not load the service's plans: ",
      },
    ],
    [
      'zh-CN',
      {
        unreachable: (host) => `连接云端服务失败 (${host}，请检查网络连接或防火墙设置`,
        welcome: '欢迎使用 Vornic AI 智能协同与极速算力分流网络',
        offersFailed: '无法获取云端套餐列表：',
      },
    ],
  ];

  it.each(cases)('%s: the shop, the notices and the sign-in say what failed in that language', async (locale, want) => {
    configureHosts({ primaryApiHost: DEAD_HOST });
    const h = await show(locale);
    expect(h.api.getState().storePlansError).toBe(want.unreachable(DEAD_HOST));
    const seen: string[] = [];

    // the plan store: no built-in offer passed off as the service's, the reason and a retry instead
    await openTab(h, 'shop');
    expect(screen.queryAllByTestId('offer-card')).toHaveLength(0);
    expect((await screen.findByRole('alert')).textContent).toBe(want.offersFailed + want.unreachable(DEAD_HOST));
    expect(screen.getByTestId('offers-retry')).toBeTruthy();
    seen.push(...chinese());

    // the notices fall back to the built-in welcome notice, written in the page's language
    await openTab(h, 'notifications');
    expect(document.body.textContent).toContain(want.welcome);
    seen.push(...chinese());

    for (const tab of ['plans', 'transactions', 'analytics'] as const) {
      await openTab(h, tab);
      seen.push(...chinese());
    }

    // a sign-in that cannot reach the cloud shows the client's own failure text
    act(() => h.api.getState().setActiveModal('auth'));
    await settle();
    fireEvent.change(document.querySelector('input[name="email"]')!, { target: { value: 'someone@example.test' } });
    fireEvent.change(document.querySelector('input[name="password"]')!, { target: { value: 'secret-1' } });
    fireEvent.submit(document.querySelector('input[name="email"]')!.closest('form')!);
    await settle();
    expect(screen.getByTestId('auth-error').textContent).toBe(want.unreachable(DEAD_HOST));
    seen.push(...chinese());

    if (locale === 'en-US') expect([...new Set(seen)]).toEqual([]);
  });
});

describe('the agreement and privacy texts', () => {
  it('are English from heading to last line in an English page', async () => {
    const h = await show('en-US');
    act(() => h.api.getState().setActiveModal('auth'));
    await settle();
    fireEvent.click(screen.getByRole('tab', { name: 'Register' }));
    for (const doc of ['Terms of Service', 'Privacy Policy']) {
      fireEvent.click(screen.getAllByRole('button', { name: doc }).at(-1)!);
      await settle();
      const overlay = screen.getByTestId('terms-overlay');
      expect(overlay.textContent).toContain(`Vornic AI ${doc}`);
      expect(chinese()).toEqual([]);
      fireEvent.click(screen.getByText('Close & Return'));
    }
  });
});

describe('the plan store before and after the service answers', () => {
  it('waits, then shows the failure of an error answer, then the offers after a retry', async () => {
    await scenario('fault', { path: '/api/v1/plans', status: 503, emptyBody: true });
    const h = await show('en-US');
    await openTab(h, 'shop');
    expect(screen.queryAllByTestId('offer-card')).toHaveLength(0);
    expect((await screen.findByRole('alert')).textContent).toBe("Could not load the service's plans: Unexpected network response (HTTP 503)");
    expect(chinese()).toEqual([]);

    await scenario('fault-clear', {});
    fireEvent.click(screen.getByTestId('offers-retry'));
    await settle();
    const ids = screen.getAllByTestId('offer-card').map((c) => c.getAttribute('data-offer-id'));
    expect(ids).toContain('plan_week_pro');
    expect(ids.filter((id) => id?.startsWith('sub_plan_') || id?.startsWith('store_plan_'))).toEqual([]);
  });

  it('says it is loading, in English, while the list has not arrived', async () => {
    await scenario('fault', { path: '/api/v1/plans', delayMs: 5_000 });
    const h = await show('en-US', { wait: false });
    await openTab(h, 'shop');
    expect(screen.queryAllByTestId('offer-card')).toHaveLength(0);
    expect((await screen.findByTestId('offers-pending')).textContent).toBe("Loading the service's plans…");
    expect(chinese()).toEqual([]);
  });
});
