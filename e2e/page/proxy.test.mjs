// Proxy mode and the request log in Chromium, with a stand-in native half that answers the local
// gateway's commands as the native side does: the switch re-injects the tools with the local gateway
// and their own keys (and back), the request log shows the gateway's entries in a table and a chart
// and polls only while the page is shown. Screenshots of both views: three languages, both themes,
// the minimum window size.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { DEMO, startHarness } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});

/** Runs in the page before its scripts: a native half that records every command. */
function fakeNative() {
  const LOCAL = 'http://127.0.0.1:19810/v1';
  const now = Date.now();
  const tools = {};
  let serial = 0;
  const calls = [];
  const log = [
    [1, 'codex', 'gpt-5.2', 'plan_a', 'PLUS 月卡', 200, 180, 2400, 1200, 350, ''],
    [2, 'opencode', 'gpt-5.2', 'plan_a', 'PLUS 月卡', 200, 220, 5100, 3000, 800, ''],
    [3, 'codex', 'gpt-5.2', 'plan_b', 'PRO 周卡', 200, 300, 3900, 900, 120, 'plan_a'],
    [4, 'claude', 'claude-sonnet', 'plan_b', 'PRO 周卡', 429, 95, 95, null, null, ''],
  ].map(([id, tool, model, plan_id, plan_name, status, ttfb, duration, input, output, from], i) => ({
    id, time_ms: now - (4 - i) * 75_000, tool, user_agent: `${tool}/1.0`, model, plan_id, plan_name, status,
    ttfb_ms: ttfb, duration_ms: duration, input_tokens: input, output_tokens: output, failed_over_from: from, error: status >= 400 ? 'quota' : '',
  }));
  const status = () => ({
    running: true, enabled: true, port: 19810, listen_host: '127.0.0.1', allow_lan: false, lan_ip: '', endpoint_url: LOCAL,
    lan_endpoint_url: '', local_key: 'sk-local-person', upstream_url: '', node_name: 'sandbox', latency_ms: 3, total_qps: 0,
    active_concurrency: 0, error: '', upstream_key_set: true, total_requests: log.length, hosted: true,
    last_failover: { time_ms: now - 150_000, from_plan_id: 'plan_a', from_plan_name: 'PLUS 月卡', to_plan_id: 'plan_b', to_plan_name: 'PRO 周卡', tool: 'codex' },
  });
  const answers = {
    local_gateway_status: status,
    local_gateway_configure: status,
    local_gateway_set_plans: status,
    local_gateway_tool_key: ({ tool, planId, renew }) => {
      if (!tools[tool] || renew) tools[tool] = `sk-vn-tool-${tool}-${++serial}`;
      return { tool, key: tools[tool], plan_id: planId ?? '', endpoint_url: LOCAL };
    },
    local_gateway_log: ({ afterId }) => ({ entries: log.filter((e) => afterId === undefined || e.id > afterId) }),
    start_at_login_status: () => ({ enabled: false, location: '/home/person/.config/autostart/vornic-ai.desktop' }),
    set_start_at_login: ({ enabled }) => ({ enabled, location: '/home/person/.config/autostart/vornic-ai.desktop' }),
    set_quit_warning: () => null,
    inject_client_configuration: () => ['ok'],
    detect_installed_clients: () => [],
    update_tray_quota: () => null,
  };
  window.__fakeNative = { calls, log };
  window.__VORNIC__ = {
    invoke: (command, args) => {
      calls.push([command, args ?? {}]);
      const answer = answers[command];
      return answer ? Promise.resolve(answer(args ?? {})) : Promise.reject(`未知命令: ${command}`);
    },
  };
}

const calls = (page, command) =>
  page.evaluate((c) => window.__fakeNative.calls.filter(([name]) => name === c).map(([, a]) => a), command);

async function openTab(page, tab) {
  await page.evaluate((t) => window.__appStore.setActiveTab(t), tab);
}

test('the switch points the tools at the local gateway with their own keys, and back at the service', async () => {
  const page = await h.newPage({ locale: 'en-US', token: DEMO.token, initScript: fakeNative });
  await page.waitForSelector('[data-testid="plan-count"]');
  await openTab(page, 'settings');
  const proxySwitch = page.getByRole('switch', { name: 'Route my tools through this program' });
  assert.equal(await proxySwitch.getAttribute('aria-checked'), 'false');
  await page.waitForFunction(() => window.__fakeNative.calls.some(([c]) => c === 'local_gateway_set_plans'));
  const plans = (await calls(page, 'local_gateway_set_plans')).at(-1);
  assert.ok(plans.plans.length > 0 && plans.plans.every((p) => p.apiKey && typeof p.order === 'number'));

  const before = (await calls(page, 'inject_client_configuration')).length;
  await proxySwitch.click();
  await page.waitForFunction(() => document.querySelector('[data-testid="tool-keys"] [data-tool="claude-code"]'));
  assert.equal(await proxySwitch.getAttribute('aria-checked'), 'true');
  const on = (await calls(page, 'inject_client_configuration')).slice(before);
  assert.deepEqual(on.map((a) => a.clientId), ['codex', 'opencode', 'clawbot', 'claude-code']);
  for (const a of on) {
    assert.equal(a.gatewayUrl, 'http://127.0.0.1:19810/v1');
    assert.match(a.apiKey, new RegExp(`^sk-vn-tool-${a.clientId}-`));
  }
  assert.equal((await calls(page, 'set_quit_warning')).at(-1).enabled, true);
  assert.match(await page.textContent('[data-testid="last-failover"]'), /PLUS 月卡 ran out of quota; PRO 周卡 took over/);
  await h.screenshot(page, 'proxy-settings-on-en-US-light');

  await proxySwitch.click();
  await page.waitForFunction(() => document.querySelector('[role="switch"][aria-checked="false"]'));
  await page.waitForFunction((n) => window.__fakeNative.calls.filter(([c]) => c === 'inject_client_configuration').length >= n, before + 8);
  const off = (await calls(page, 'inject_client_configuration')).slice(before + 4);
  assert.deepEqual(off.map((a) => a.clientId), ['codex', 'opencode', 'clawbot', 'claude-code']);
  for (const a of off) {
    assert.notEqual(a.gatewayUrl, 'http://127.0.0.1:19810/v1');
    assert.doesNotMatch(a.apiKey, /^sk-vn-tool-/);
  }
  assert.equal((await calls(page, 'set_quit_warning')).at(-1).enabled, false);
  assert.deepEqual(page.__errors, []);
  await page.context().close();
});

test('the request log shows the entries newest first with the chart, and stops polling while hidden', async () => {
  const page = await h.newPage({ locale: 'en-US', token: DEMO.token, initScript: fakeNative });
  await page.waitForSelector('[data-testid="plan-count"]');
  await openTab(page, 'requests');
  await page.waitForSelector('[data-testid="request-log"] tbody tr');
  const ids = await page.$$eval('[data-testid="request-log"] tbody tr', (rows) => rows.map((r) => r.getAttribute('data-id')));
  assert.deepEqual(ids, ['4', '3', '2', '1']);
  const failedOver = await page.textContent('[data-testid="request-log"] tr[data-id="3"]');
  assert.match(failedOver, /taken over from \S/);
  assert.match(await page.textContent('[data-testid="request-log"] tr[data-id="4"]'), /429/);
  const bars = await page.$$eval('[data-testid="request-chart"] rect', (r) => r.filter((x) => Number(x.getAttribute('height')) > 0).length);
  assert.equal(bars, 4);

  // hidden: no more polls; shown again: one at once
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => window.__shown ?? 'visible' });
    window.__shown = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
  });
  const hiddenAt = (await calls(page, 'local_gateway_log')).length;
  await page.waitForTimeout(4500);
  assert.equal((await calls(page, 'local_gateway_log')).length, hiddenAt);
  await page.evaluate(() => {
    window.__shown = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.waitForFunction((n) => window.__fakeNative.calls.filter(([c]) => c === 'local_gateway_log').length > n, hiddenAt);
  const last = (await calls(page, 'local_gateway_log')).at(-1);
  assert.equal(last.afterId, 4); // asks only for what is new

  // leaving the view stops the polling
  await openTab(page, 'plans');
  const leftAt = (await calls(page, 'local_gateway_log')).length;
  await page.waitForTimeout(4500);
  assert.equal((await calls(page, 'local_gateway_log')).length, leftAt);
  assert.deepEqual(page.__errors, []);
  await page.context().close();
});

for (const locale of ['zh-CN', 'zh-TW', 'en-US']) {
  for (const theme of ['light', 'dark']) {
    test(`screenshots: settings with proxy mode and the request log, ${locale} ${theme}`, async () => {
      const page = await h.newPage({
        locale,
        theme,
        token: DEMO.token,
        initScript: fakeNative,
        storage: { vornic_proxy_mode_v1: '1' },
      });
      await page.waitForSelector('[data-testid="plan-count"]');
      await openTab(page, 'settings');
      await page.waitForSelector('[data-testid="tool-keys"] [data-tool="codex"]');
      await page.locator('[data-testid="proxy-panel"]').scrollIntoViewIfNeeded();
      await h.screenshot(page, `proxy-settings-${locale}-${theme}`);
      await openTab(page, 'requests');
      await page.waitForSelector('[data-testid="request-log"] tbody tr');
      await h.screenshot(page, `request-log-${locale}-${theme}`);
      assert.deepEqual(page.__errors, []);
      await page.context().close();
    });
  }
}

test('without the native half the views say what is missing instead of showing made-up data', async () => {
  const page = await h.newPage({ locale: 'en-US', token: DEMO.token });
  await page.waitForSelector('[data-testid="plan-count"]');
  await openTab(page, 'requests');
  await page.waitForSelector('[data-testid="request-log-unavailable"]');
  await openTab(page, 'settings');
  const proxySwitch = page.getByRole('switch', { name: 'Route my tools through this program' });
  assert.equal(await proxySwitch.isDisabled(), true);
  await h.screenshot(page, 'proxy-settings-no-native-en-US-light');
  await page.context().close();
});
