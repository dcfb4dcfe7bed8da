import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useSyncExternalStore } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage } from '../../api/storage';
import { AppStoreContext } from '../../store/context';
import { clientIconKind } from './ClientIcon';
import LaunchOverlays from './LaunchOverlays';
import { defaultTextModel, sanitizeProviderId, sourceBadgeKey } from './launchView';
import { closeCodexPreview, closeImageGuide, openCodexPreview, openImageGuide } from './overlayState';
import { curlSample, normalizeImageGateway, powershellSample, pythonSample, skillMarkdown } from './skillDoc';
import { createTestStore, imagePlan, installNative, removeNative, sampleCard, samplePlan, type Handler, type TestStore } from './testStore';

function Harness({ api }: { api: TestStore }) {
  const store = useSyncExternalStore(api.subscribe, api.getState);
  return (
    <AppStoreContext.Provider value={store}>
      <LaunchOverlays />
    </AppStoreContext.Provider>
  );
}

function mount(api: TestStore) {
  return render(<Harness api={api} />);
}

beforeEach(() => {
  setStorage(new MemoryStorage());
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  act(() => {
    closeCodexPreview();
    closeImageGuide();
  });
  removeNative();
  setStorage(undefined);
  vi.restoreAllMocks();
});

const card = (id: string) => document.querySelector(`[data-client="${id}"]`) as HTMLElement;

describe('launch modal in a plain browser', () => {
  it('shows the sample cards and says the desktop app is needed', async () => {
    const api = createTestStore({ isLaunchModalOpen: true });
    mount(api);
    expect(await screen.findByText('启动桌面客户端')).toBeTruthy();
    expect(screen.getByText('使用: PLUS 月卡')).toBeTruthy();
    expect(within(card('codex')).getByText('已安装 (v0.18.2)')).toBeTruthy();
    expect(within(card('codex')).getByText('🔥 运行中进程捕获')).toBeTruthy();
    expect(within(card('opencode')).getByText('未检测到本机安装')).toBeTruthy();
    // Claude Code is the sixth card, with its own mark and line, told apart from Claude Desktop
    expect(document.querySelectorAll('[data-client]')).toHaveLength(6);
    expect(card('claude-code').querySelector('img')?.getAttribute('data-icon')).toBe('claude-code');
    expect(card('claude').querySelector('img')?.getAttribute('data-icon')).toBe('claude');
    expect(within(card('claude-code')).getByText('Claude Code')).toBeTruthy();
    expect(within(card('claude-code')).getByText('Anthropic 官方终端编程智能体，自动写入 Vornic AI 网关与套餐模型')).toBeTruthy();
    for (const id of ['codex', 'claude', 'hermes', 'clawbot', 'claude-code']) {
      const launch = card(id).querySelector('[data-action="launch"]') as HTMLButtonElement;
      expect(launch.textContent).toBe('需要桌面客户端');
      expect(launch.disabled).toBe(true);
    }
    // The download page still opens in the browser.
    expect((card('opencode').querySelector('[data-action="download"]') as HTMLButtonElement).disabled).toBe(false);
    // each card says it once, installed or not, and offers no path button that cannot work
    for (const el of document.querySelectorAll('[data-client]')) {
      const only = within(el as HTMLElement).getAllByText('需要桌面客户端');
      expect(only).toHaveLength(1);
      expect((only[0] as HTMLButtonElement).disabled).toBe(true);
      for (const label of ['更改路径', '📁 手动选择', '🔄 捕捉运行中应用']) expect(within(el as HTMLElement).queryByText(label)).toBeNull();
    }
  });
});

describe('launch modal gateway line', () => {
  it.each([
    // [portal record, badge shown]
    [null, false],
    // the fallback address the store fills in when the portal named none
    [{ brand_name: 'X', api_base_url: 'https://gw.example/v1', gatewayFromPortal: false }, false],
    [{ brand_name: 'X', api_base_url: 'https://gw.example/v1', gatewayFromPortal: true }, true],
  ])('marks the address as the portal\'s only when the portal sent one (%j)', async (brandSettings, shown) => {
    mount(createTestStore({ isLaunchModalOpen: true, brandSettings }));
    expect(await screen.findByText('启动桌面客户端')).toBeTruthy();
    expect(screen.queryByText('中控同源就绪') !== null).toBe(shown);
  });
});

describe('launch modal with the native half', () => {
  const ok: Record<string, Handler> = {
    kill_client_process: () => true,
    inject_client_configuration: () => ['ok'],
    launch_client_app: () => '已启动',
    detect_installed_clients: () => [],
  };

  it('labels and launches, busy while it works, then closes', async () => {
    let release: () => void = () => {};
    const native = installNative({ ...ok, launch_client_app: () => new Promise((r) => (release = () => r('已启动'))) });
    const api = createTestStore({
      isLaunchModalOpen: true,
      plans: [imagePlan(), samplePlan({ id: 'text', planName: '文字套餐' })],
      selectedPlanForLaunch: imagePlan(),
      clients: [sampleCard('codex', { isRunning: true }), sampleCard('claude', { boundPlanId: 'text' })],
    });
    mount(api);
    expect(screen.getByText('使用: 文字套餐')).toBeTruthy();
    expect(card('codex').querySelector('[data-action="launch"]')!.textContent).toBe('重新注入并拉起');
    expect(within(card('claude')).getByText('已激活')).toBeTruthy();
    const launch = card('claude').querySelector('[data-action="launch"]') as HTMLButtonElement;
    expect(launch.textContent).toBe('⚡ 一键免登启动');
    fireEvent.click(launch);
    await waitFor(() => expect(launch.textContent).toBe('配置注入中...'));
    expect(launch.disabled).toBe(true);
    await waitFor(() => expect(native.some(([n]) => n === 'launch_client_app')).toBe(true));
    await act(async () => release());
    await waitFor(() => expect(api.getState().isLaunchModalOpen).toBe(false));
    expect(native.find(([n]) => n === 'inject_client_configuration')?.[1]).toMatchObject({ clientId: 'claude', apiKey: 'sk-text-key' });
  });

  it('capture and picker toasts', async () => {
    installNative(ok);
    const api = createTestStore({ isLaunchModalOpen: true, clients: [sampleCard('hermes', { installPath: '' })] });
    mount(api);
    fireEvent.click(within(card('hermes')).getByText('🔄 捕捉运行中应用'));
    await waitFor(() => expect(api.toasts).toHaveLength(1));
    expect(api.toasts[0]).toMatchObject({ title: '⚠️', message: '未在后台检测到【Hermes Desktop】。请先打开它，或点击【📁 手动选择】。', type: 'info' });
    expect(api.calls.some(([n]) => n === 'scanAndAttachRunningClient')).toBe(true);
  });
});

describe('Codex preview', () => {
  it('reads and switches the model catalogue for real', async () => {
    const native = installNative({
      load_codex_quick_config: () => ({ context_window_1m: true, auto_compact_limit: 900000 }),
      load_codex_model_catalog: () => ({ enabled: true, catalog_path: '/h/.codex/vornic_ai-model-catalog.json', catalog_exists: true }),
      set_codex_model_catalog: (a) => ({ enabled: a.enabled, catalog_path: '/h/.codex/vornic_ai-model-catalog.json', catalog_exists: true }),
    });
    const api = createTestStore();
    mount(api);
    act(() => openCodexPreview());
    expect(await screen.findByText('目录生效中')).toBeTruthy();
    expect(screen.getByText('🚀 1,000,000 Tokens (已启用)')).toBeTruthy();
    expect(screen.getByText('provider: vornic_ai')).toBeTruthy();
    fireEvent.click(screen.getByText('目录生效中'));
    expect(await screen.findByText('开启模型管理')).toBeTruthy();
    expect(native.find(([n]) => n === 'set_codex_model_catalog')?.[1]).toEqual({ enabled: false, brandId: 'vornic-ai' });
    expect(api.toasts.at(-1)).toMatchObject({ title: '💡', message: '已关闭外部模型目录，Codex 将跟随官方列表' });
  });

  it('asks before stopping a running Codex, then repairs and offers a restart', async () => {
    const native = installNative({
      load_codex_quick_config: () => ({ context_window_1m: false, auto_compact_limit: 900000 }),
      load_codex_model_catalog: () => ({ enabled: false, catalog_path: '', catalog_exists: false }),
      detect_installed_clients: () => [{ id: 'codex', installed: true, is_running: true }],
      kill_client_process: () => true,
      repair_codex_session_visibility: () => ({ success: true, message: '', rows: 3, files: 2 }),
      launch_client_app: () => '已启动',
    });
    const api = createTestStore();
    mount(api);
    act(() => openCodexPreview());
    fireEvent.click(await screen.findByText('修复可见性'));
    expect(await screen.findByText('退出 Codex 并修复')).toBeTruthy();
    expect(native.some(([n]) => n === 'repair_codex_session_visibility' || n === 'kill_client_process')).toBe(false);
    fireEvent.click(screen.getByText('退出 Codex 并修复'));
    expect(await screen.findByText('重新启动 Codex')).toBeTruthy();
    expect(native.map(([n]) => n).filter((n) => n === 'kill_client_process' || n === 'repair_codex_session_visibility')).toEqual([
      'kill_client_process',
      'repair_codex_session_visibility',
    ]);
    expect(screen.getByText('已更新 3 条 state DB 线程记录，2 个历史会话已对齐！')).toBeTruthy();
    fireEvent.click(screen.getByText('重新启动 Codex'));
    await waitFor(() => expect(native.at(-1)?.[0]).toBe('launch_client_app'));
  });

  it('in a plain browser every native button says the desktop app is needed', async () => {
    mount(createTestStore());
    act(() => openCodexPreview());
    const buttons = await screen.findAllByText('需要桌面客户端');
    expect(buttons.length).toBe(4);
    for (const b of buttons) expect((b as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('image guide', () => {
  it('asks each client for its skill state and mounts with the built-in gateway', async () => {
    const native = installNative({
      check_image_skill_status: (a) => a.clientId === 'claude',
      inject_image_skill: () => ['ok'],
      restore_image_skill: () => null,
    });
    const api = createTestStore({ serverGatewayUrl: 'https://portal-gateway.example/v1', plans: [imagePlan(), samplePlan()] });
    mount(api);
    act(() => openImageGuide(imagePlan()));
    await waitFor(() => expect(within(card('claude')).queryByText('恢复配置')).toBeTruthy());
    expect(native.filter(([n]) => n === 'check_image_skill_status')).toHaveLength(6);
    fireEvent.click(within(card('codex')).getByText('注入生图技能'));
    await waitFor(() => expect(within(card('codex')).getByText('重新注入')).toBeTruthy());
    const call = native.find(([n]) => n === 'inject_image_skill')![1];
    expect(call.gatewayUrl).not.toContain('portal-gateway');
    expect(call).toMatchObject({ clientId: 'codex', apiKey: 'sk-image-key', defaultTextModel: 'gpt-5.2' });
    expect(api.toasts.at(-1)).toMatchObject({ title: '⚡', message: '已成功为【Codex Desktop】注入生图技能与配置！' });
  });
});

describe('image guide pricing', () => {
  it.each([
    [1, 2000, '1 点/张', '可生成 2,000 张'],
    [2, 2000, '2 点/张', '可生成 1,000 张'],
    [5, 12, '5 点/张', '可生成 2 张'],
  ])('%d points per image', async (per, quota, perText, total) => {
    installNative({ check_image_skill_status: () => false });
    const api = createTestStore({ plans: [imagePlan(), samplePlan()] });
    mount(api);
    act(() => openImageGuide({ ...imagePlan(), perRequestCredits: per, creditsQuota: quota }));
    fireEvent.click(screen.getByRole('tab', { name: 'API 规格与点数说明' }));
    expect(screen.getByTestId('points-per-image').textContent).toBe(perText);
    expect(screen.getByTestId('points-per-image').parentElement!.textContent).toContain(total);
  });
});

describe('diagnostics modal', () => {
  it('shows each item with its chip and what was found', () => {
    const api = createTestStore({ activeModal: 'diagnostics' });
    api.setState((s) => ({
      diagnostics: s.diagnostics.map((d, i) => ({ ...d, status: (['success', 'failed', 'running', 'idle'] as const)[i], detail: i === 1 ? '原因' : '' })),
    }));
    mount(api);
    expect(screen.getByText('一键网络体检与故障自愈')).toBeTruthy();
    const chips = ['diag-port', 'diag-config', 'diag-network', 'diag-quota'].map((id) => document.querySelector(`[data-diag="${id}"] span:last-child`)!.textContent);
    expect(chips).toEqual(['正常', '异常', '检测中', '待检测']);
    expect(screen.getByText('原因')).toBeTruthy();
    expect((screen.getByText('开始全面体检').closest('button') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('view rules', () => {
  it.each([
    ['clawbot', 'lobster'],
    ['OpenClaw', 'lobster'],
    ['CODEX', 'codex'],
    ['claude', 'claude'],
    ['claude-code', 'claude-code'],
    ['Claude-Code', 'claude-code'],
    ['opencode', 'opencode'],
    ['hermes', 'hermes'],
    ['cursor', 'generic'],
    ['', 'generic'],
  ])('icon of %s is %s', (id, kind) => expect(clientIconKind(id)).toBe(kind));

  it.each([
    ['running_process', 'cockpit.clientModal.sourceRunning'],
    ['desktop_shortcut', 'cockpit.clientModal.sourceShortcut'],
    ['custom', 'cockpit.clientModal.sourceCustom'],
    ['standard_path', 'cockpit.clientModal.sourceStandard'],
    ['protocol', null],
    ['', null],
  ])('source badge of %s', (source, key) => expect(sourceBadgeKey(source)).toBe(key));

  it.each([
    ['vornic-ai', 'vornic_ai'],
    ['  Acme  Co. ', 'acme_co'],
    ['OpenAI', 'provider_openai'],
    ['---', 'vornic_ai'],
    [null, 'vornic_ai'],
    ['云端AI', 'ai'],
  ])('provider id of %s', (brandId, id) => expect(sanitizeProviderId(brandId)).toBe(id));

  it('default text model of the image guide', () => {
    const img = imagePlan();
    expect(defaultTextModel(img, [img, samplePlan({ supportedModels: [{ id: 'm-text', name: '', provider: '', contextWindow: '', status: 'idle' }] })])).toBe('m-text');
    expect(defaultTextModel(img, [img])).toBe('gpt-image-2.5');
  });

  it.each([
    ['https://gw.example', 'https://gw.example/v1'],
    ['https://gw.example//', 'https://gw.example/v1'],
    ['https://gw.example/v1/', 'https://gw.example/v1'],
  ])('documents use the normalised gateway %s', (input, base) => {
    expect(normalizeImageGateway(input)).toBe(base);
    for (const doc of [skillMarkdown(input, 'sk-1'), curlSample(input, 'sk-1'), powershellSample(input, 'sk-1'), pythonSample(input, 'sk-1')]) {
      expect(doc).toContain(`${base}/images/completions`);
      expect(doc).toContain('gpt-image-2.5');
      expect(doc).toContain('Bearer sk-1');
      expect(doc).toContain('90');
    }
    expect(skillMarkdown(input, 'k')).toMatch(/^---\nname: ai-image-generator\n/);
  });
});
