import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryStorage, setStorage } from '../api/storage';
import type { ClientId } from '../bridge/native';
import { createTestStore, imagePlan, installNative, removeNative, sampleCard, samplePlan, type Handler } from '../views/launch/testStore';
import { installFakeFetch, type FakeReply } from '../test-support';
import { launchClient, launchClientFromPlan, pickLaunchPlan } from './launch';
import { managedClients } from './managed';
import type { AppState } from './types';

beforeEach(() => {
  setStorage(new MemoryStorage());
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  removeNative();
  setStorage(undefined);
  vi.restoreAllMocks();
});

const ok: Record<string, Handler> = {
  kill_client_process: () => true,
  inject_client_configuration: () => ['step 1'],
  repair_codex_session_visibility: () => ({ success: true, message: '', rows: 1, files: 1 }),
  launch_client_app: () => '已启动',
  open_external_url: () => null,
};

interface Case {
  name: string;
  client: ClientId;
  state?: Partial<AppState>;
  planId?: string;
  handlers?: Record<string, Handler>;
  /** The native commands in order. */
  commands: string[];
  /** Key and model ids handed to injection, when injection happens. */
  injected?: { apiKey: string; models: string[] };
  toasts: Array<[string, string]>;
  bound?: string;
}

const cases: Case[] = [
  {
    name: 'a client that is not installed opens its download page; nothing is stopped or injected',
    client: 'opencode',
    state: { clients: [sampleCard('opencode', { installed: false })] },
    commands: ['open_external_url'],
    toasts: [['正在打开官方下载页面', '已为您在浏览器打开【OpenCode Desktop】下载地址，安装后将自动检测并支持一键免登！']],
  },
  {
    name: 'Codex is launched even when detection did not find it',
    client: 'codex',
    state: { clients: [sampleCard('codex', { installed: false })] },
    commands: ['kill_client_process', 'inject_client_configuration', 'repair_codex_session_visibility', 'launch_client_app'],
    injected: { apiKey: 'sk-text-key', models: ['gpt-5.2', 'gpt-image-2.5'] },
    toasts: [['⚡ 极速启动成功', '【Codex Desktop】已成功拉起，Vornic AI 专线端点已原子注入，尽情对话！']],
    bound: 'plan_text',
  },
  {
    name: 'an image plan given: the first text plan\'s key and models are injected',
    client: 'claude',
    state: { plans: [imagePlan(), samplePlan({ id: 'plan_text2', apiKey: 'sk-text-2' })], clients: [sampleCard('claude')] },
    planId: 'plan_image_1',
    commands: ['kill_client_process', 'inject_client_configuration', 'launch_client_app'],
    injected: { apiKey: 'sk-text-2', models: ['gpt-5.2', 'gpt-image-2.5'] },
    toasts: [['⚡ 极速启动成功', '【Claude Desktop】已成功拉起，Vornic AI 专线端点已原子注入，尽情对话！']],
    bound: 'plan_text2',
  },
  {
    name: 'a running client is stopped first, with a toast',
    client: 'hermes',
    state: { clients: [sampleCard('hermes', { isRunning: true })] },
    commands: ['kill_client_process', 'inject_client_configuration', 'launch_client_app'],
    injected: { apiKey: 'sk-text-key', models: ['gpt-5.2', 'gpt-image-2.5'] },
    toasts: [
      ['正在平滑重载', '检测到【Hermes Desktop】正在运行，正在为您安全退出并应用最新配置...'],
      ['⚡ 极速启动成功', '【Hermes Desktop】已成功拉起，Vornic AI 专线端点已原子注入，尽情对话！'],
    ],
    bound: 'plan_text',
  },
  {
    name: 'a failed injection leaves the client stopped',
    client: 'codex',
    state: { clients: [sampleCard('codex', { isRunning: true })] },
    handlers: {
      inject_client_configuration: () => {
        throw '写入 config.toml 失败: 磁盘已满';
      },
    },
    commands: ['kill_client_process', 'inject_client_configuration'],
    injected: { apiKey: 'sk-text-key', models: ['gpt-5.2', 'gpt-image-2.5'] },
    toasts: [
      ['正在平滑重载', '检测到【Codex Desktop】正在运行，正在为您安全退出并应用最新配置...'],
      ['配置注入异常', '写入 config.toml 失败: 磁盘已满'],
    ],
  },
  {
    name: 'a failed Codex repair is ignored',
    client: 'codex',
    state: { clients: [sampleCard('codex')] },
    handlers: {
      repair_codex_session_visibility: () => {
        throw '数据库已锁定';
      },
    },
    commands: ['kill_client_process', 'inject_client_configuration', 'repair_codex_session_visibility', 'launch_client_app'],
    injected: { apiKey: 'sk-text-key', models: ['gpt-5.2', 'gpt-image-2.5'] },
    toasts: [['⚡ 极速启动成功', '【Codex Desktop】已成功拉起，Vornic AI 专线端点已原子注入，尽情对话！']],
    bound: 'plan_text',
  },
  {
    name: 'Claude Code from a plan: its own process stopped, the plan key and models injected, opened in a terminal',
    client: 'claude-code',
    state: { clients: [sampleCard('claude'), sampleCard('claude-code', { isRunning: true })] },
    commands: ['kill_client_process', 'inject_client_configuration', 'launch_client_app'],
    injected: { apiKey: 'sk-text-key', models: ['gpt-5.2', 'gpt-image-2.5'] },
    toasts: [
      ['正在平滑重载', '检测到【Claude Code】正在运行，正在为您安全退出并应用最新配置...'],
      ['⚡ 极速启动成功', '【Claude Code】已成功拉起，Vornic AI 专线端点已原子注入，尽情对话！'],
    ],
    bound: 'plan_text',
  },
  {
    name: 'a failed launch toasts the message and the path hint',
    client: 'clawbot',
    state: { clients: [sampleCard('clawbot')] },
    handlers: {
      launch_client_app: () => {
        throw '未找到 OpenClaw 可执行文件';
      },
    },
    commands: ['kill_client_process', 'inject_client_configuration', 'launch_client_app'],
    injected: { apiKey: 'sk-text-key', models: ['gpt-5.2', 'gpt-image-2.5'] },
    toasts: [['拉起客户端失败', '未找到 OpenClaw 可执行文件，请点击修改路径重新指定']],
  },
];

describe('plan launch flow', () => {
  it.each(cases)('$name', async (c) => {
    const native = installNative({ ...ok, ...(c.handlers ?? {}) });
    const api = createTestStore({ ...c.state, isLaunchModalOpen: true });
    await launchClientFromPlan(api, c.client, c.planId ?? 'plan_text', 'https://gw.example/v1');

    expect(native.map(([name]) => name)).toEqual(c.commands);
    const inject = native.find(([name]) => name === 'inject_client_configuration');
    if (c.injected) {
      expect(inject?.[1]).toMatchObject({ clientId: c.client, gatewayUrl: 'https://gw.example/v1', apiKey: c.injected.apiKey, brandId: 'vornic-ai' });
      expect((inject?.[1].models as Array<{ id: string }>).map((m) => m.id)).toEqual(c.injected.models);
    } else {
      expect(inject).toBeUndefined();
    }
    expect(api.toasts.map((t) => [t.title, t.message])).toEqual(c.toasts);
    const card = api.getState().clients.find((x) => x.id === c.client)!;
    expect(card.boundPlanId).toBe(c.bound ?? '');
    expect(card.isRunning).toBe(c.bound ? true : (c.state?.clients?.[0]?.isRunning ?? false));
    expect(api.getState().isLaunchModalOpen).toBe(false);
  });

  it('hands the card\'s install path to the launch and falls back to the stored custom path', async () => {
    const native = installNative(ok);
    const api = createTestStore({ clients: [sampleCard('claude', { installPath: 'C:\\Claude\\Claude.exe' }), sampleCard('hermes')] });
    await launchClientFromPlan(api, 'claude', 'plan_text');
    await launchClientFromPlan(api, 'hermes', 'plan_text');
    const launches = native.filter(([n]) => n === 'launch_client_app').map(([, a]) => a.customPath);
    expect(launches).toEqual(['C:\\Claude\\Claude.exe', null]);
  });
});

describe('card launch flow', () => {
  it('uses the card\'s bound plan unless it is an image plan', async () => {
    const native = installNative(ok);
    const plans = [samplePlan({ id: 'a', apiKey: 'sk-a' }), samplePlan({ id: 'b', apiKey: 'sk-b' }), imagePlan()];
    const api = createTestStore({ plans, clients: [sampleCard('codex', { boundPlanId: 'b' }), sampleCard('claude', { boundPlanId: 'plan_image_1' })] });
    await launchClient(api, 'codex');
    await launchClient(api, 'claude');
    const keys = native.filter(([n]) => n === 'inject_client_configuration').map(([, a]) => a.apiKey);
    expect(keys).toEqual(['sk-b', 'sk-a']);
    expect(api.getState().clients.map((c) => c.boundPlanId)).toEqual(['b', 'a']);
  });

  it('without any plan launches with the gateway record\'s key and the models the gateway lists for it', async () => {
    const { calls } = installFakeFetch(() => ({ body: { object: 'list', data: [{ id: 'gw-model-a' }, { id: 'gpt-image-x' }] } }));
    const native = installNative(ok);
    const api = createTestStore({ plans: [], clients: [sampleCard('codex')] });
    await launchClient(api, 'codex');
    const injected = native.find(([n]) => n === 'inject_client_configuration')?.[1];
    expect(injected?.apiKey).toBe('sk-gateway-fallback');
    expect(injected?.models).toEqual([{ id: 'gw-model-a' }]);
    expect(calls[0].url).toBe('https://gw.example/v1/models');
    expect(api.getState().clients[0].boundPlanId).toBe('default');
    vi.unstubAllGlobals();
  });
});

describe('a plan the service sent without a model list', () => {
  const bare = () => samplePlan({ id: 'bare', apiKey: 'sk-bare', supportedModels: [] });
  it.each([
    { name: 'the gateway lists models: those are injected', reply: { body: { data: [{ id: 'm-1' }, { id: 'm-2' }] } } as FakeReply, models: [{ id: 'm-1' }, { id: 'm-2' }] },
    { name: 'the gateway lists none: nothing is written', reply: { body: { data: [] } } as FakeReply, models: null },
    { name: 'the gateway refuses the key: nothing is written', reply: { status: 401, body: {} } as FakeReply, models: null },
    { name: 'the gateway is down: nothing is written', reply: 'typeerror' as FakeReply, models: null },
  ])('$name', async ({ reply, models }) => {
    const { calls } = installFakeFetch(() => reply);
    const native = installNative(ok);
    const api = createTestStore({ plans: [bare()], clients: [sampleCard('codex')] });
    await launchClientFromPlan(api, 'codex', 'bare');
    expect(calls.map((c) => [c.url, (c.init.headers as Record<string, string>).Authorization])).toEqual([['https://gw.example/v1/models', 'Bearer sk-bare']]);
    const injected = native.filter(([n]) => n === 'inject_client_configuration');
    if (models) {
      expect(injected.map(([, a]) => a.models)).toEqual([models]);
    } else {
      expect(native.map(([n]) => n)).toEqual([]); // not even stopped
      expect((api as { toasts: Array<{ message: string }> }).toasts.map((t) => t.message)).toEqual([
        '套餐【' + bare().planName + '】未返回模型列表，网关也未列出可用模型，已停止写入配置',
      ]);
    }
    vi.unstubAllGlobals();
  });
});

describe('cards still detecting', () => {
  it('are never launched (no sample path reaches a launch)', async () => {
    const native = installNative(ok);
    const api = createTestStore({ clients: [sampleCard('codex', { detection: 'detecting', installPath: '' })] });
    await launchClient(api, 'codex');
    expect(native).toEqual([]);
  });

  it('a successful launch makes the client managed; a failed one does not', async () => {
    installNative({ ...ok, inject_client_configuration: (a) => { if (a.clientId === 'claude') throw 'denied'; return ['ok']; } });
    const api = createTestStore({ clients: [sampleCard('hermes'), sampleCard('claude')] });
    await launchClient(api, 'hermes');
    await launchClient(api, 'claude');
    expect([...managedClients()].sort()).toEqual(['claude-code', 'clawbot', 'codex', 'hermes', 'opencode']);
  });
});

describe('plan choice', () => {
  const text = samplePlan({ id: 't' });
  const image = imagePlan();
  it.each([
    ['the named text plan', [image, text], 't', 't'],
    ['an image plan gives the first text plan', [image, text], 'plan_image_1', 't'],
    ['an unknown id gives the first text plan', [image, text], 'zzz', 't'],
    ['only image plans: the named one', [image], 'plan_image_1', 'plan_image_1'],
    ['only image plans, unknown id: the first', [image], 'zzz', 'plan_image_1'],
    ['no plans: none', [], 'x', undefined],
  ])('%s', (_name, plans, id, expected) => {
    expect(pickLaunchPlan(plans, id)?.id).toBe(expected);
  });
});
