// One language means one language: every view and overlay rendered in English over the sandbox
// cloud's data shows no Chinese character except inside texts the cloud itself sent (plan names,
// notices, ledger descriptions...).
import { act, cleanup, render } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadLocale, resetI18nForTests, setLocale } from '../i18n';
import { openUpdateDialog, closeUpdateDialog } from '../services/updateDialog';
import { createAppStore, type AppStoreHandle } from '../store/createStore';
import { DEMO_EMAIL, DEMO_PASSWORD, type CloudFixture } from '../store/sandbox.test-support';
import type { MainTab } from '../store/types';
import { App } from './App';
import { closeCodexPreview, closeImageGuide, openCodexPreview, openImageGuide } from './launch/overlayState';
import { chineseOnScreen, settle, startRecordingCloud } from './oneLanguage.test-support';
import { TAB_VIEWS } from './registry';

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

let cloud: CloudFixture;
let cloudTexts: ReadonlySet<string>;
let handle: AppStoreHandle;

beforeAll(async () => {
  ({ cloud, cloudTexts } = await startRecordingCloud());
  resetI18nForTests();
  await loadLocale('en-US');
  setLocale('en-US');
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

/** The Chinese runs on screen that no cloud text contains. */
const ownChinese = () => chineseOnScreen(cloudTexts);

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
