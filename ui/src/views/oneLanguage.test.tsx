// One language means one language: every view and overlay rendered in English over the sandbox
// cloud's data shows no Chinese character except inside texts the cloud itself sent (plan names,
// notices, ledger descriptions...).
import { act, cleanup, render } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadLocale, resetI18nForTests, setLocale } from '../i18n';
import { openUpdateDialog, closeUpdateDialog } from '../services/updateDialog';
import { createAppStore, type AppStoreHandle } from '../store/createStore';
import { DEMO_EMAIL, DEMO_PASSWORD, startCloud, type CloudFixture } from '../store/sandbox.test-support';
import type { MainTab } from '../store/types';
import { App } from './App';
import { closeCodexPreview, closeImageGuide, openCodexPreview, openImageGuide } from './launch/overlayState';
import { TAB_VIEWS } from './registry';

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const HAN = /[\u3400-\u4dbf\u4e00-\u9fff\uf900-\ufaff]+/g;

let cloud: CloudFixture;
let handle: AppStoreHandle;
/** Every text the cloud sent in a response body. */
const cloudTexts = new Set<string>();

function collect(node: unknown): void {
  if (typeof node === 'string') {
    if (HAN.test(node)) cloudTexts.add(node);
    HAN.lastIndex = 0;
  } else if (Array.isArray(node)) node.forEach(collect);
  else if (node && typeof node === 'object') Object.values(node).forEach(collect);
}

beforeAll(async () => {
  cloud = await startCloud();
  const realFetch = globalThis.fetch;
  vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
    const response = await realFetch(input, init);
    try {
      collect(JSON.parse(await response.clone().text()));
    } catch {
      // not JSON
    }
    return response;
  });
  resetI18nForTests();
  await loadLocale('en-US');
  setLocale('en-US');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  handle = createAppStore({ events: null, document: null });
  await handle.start();
  await handle.api.getState().login(DEMO_EMAIL, DEMO_PASSWORD);
  render(<App store={handle} />);
});

afterAll(async () => {
  cleanup();
  handle?.stop();
  setLocale('zh-CN');
  await cloud?.close();
});

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 400)));

/** The Chinese runs on screen that no cloud text contains. */
function ownChinese(): string[] {
  let text = document.body.textContent ?? '';
  // the longest cloud texts first, so a text inside another is taken out with it
  for (const s of [...cloudTexts].sort((a, b) => b.length - a.length)) text = text.split(s).join(' ');
  const runs = text.match(HAN) ?? [];
  // a run that is part of some cloud text (for example a plan name shown in pieces) is cloud data
  return [...new Set(runs.filter((run) => ![...cloudTexts].some((s) => s.includes(run))))];
}

const tabs = Object.keys(TAB_VIEWS) as MainTab[];

describe('English everywhere', () => {
  it.each(tabs)('the %s view', async (tab) => {
    act(() => handle.api.getState().setActiveTab(tab));
    await settle();
    expect(ownChinese()).toEqual([]);
  });

  const overlays: Array<[string, () => void, () => void]> = [
    ['sign-in modal', () => handle.api.getState().setActiveModal('auth'), () => handle.api.getState().setActiveModal(null)],
    ['diagnostics', () => handle.api.getState().setActiveModal('diagnostics'), () => handle.api.getState().setActiveModal(null)],
    ['plan shop', () => handle.api.getState().setActiveModal('planShop'), () => handle.api.getState().setActiveModal(null)],
    ['launch modal', () => handle.api.getState().openLaunchModal(), () => handle.api.getState().closeLaunchModal()],
    ['API key modal', () => handle.api.getState().openApiKeyModal(), () => handle.api.getState().closeApiKeyModal()],
    ['support modal', () => handle.api.getState().setIsContactModalOpen(true), () => handle.api.getState().setIsContactModalOpen(false)],
    ['Codex preview', () => openCodexPreview(), () => closeCodexPreview()],
    ['image guide', () => openImageGuide(handle.api.getState().plans[0]!), () => closeImageGuide()],
    [
      'update dialog',
      () => openUpdateDialog({ hasUpdate: true, latestVersion: '9.9.9', currentVersion: '1.0.0', forceUpdate: false, downloadUrl: 'http://x/a.exe', fileSizeBytes: 0, changelog: '' }),
      () => closeUpdateDialog(),
    ],
  ];
  it.each(overlays)('the %s', async (_name, open, close) => {
    act(() => handle.api.getState().setActiveTab('plans'));
    act(open);
    await settle();
    const found = ownChinese();
    act(close);
    expect(found).toEqual([]);
  });
});
