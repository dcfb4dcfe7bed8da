// The built page in Chromium against the sandbox cloud: ledger, statistics chart, notices and
// pop-ups, the update dialog (forced, download with progress, abort by closing). Screenshots of
// these views in both themes and three languages land in e2e/artifacts/page/.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { DEMO, startHarness } from './harness.mjs';

let h;
before(async () => {
  h = await startHarness();
});
after(async () => {
  await h?.close();
});
beforeEach(async () => {
  await h.resetSandbox();
});

const SEEDED_NOTICES = ['notif_maint_20261216', 'notif_feature_image', 'notif_release_1026', 'notif_activity_double11'];
const FAR = String(Date.now() + 365 * 86_400_000);
/** Local storage that keeps start-up quiet: seeded notices read here, the seeded update snoozed. */
const QUIET = { halvex_local_notif_reads: JSON.stringify(SEEDED_NOTICES), 'vornic_update_snooze_v1.0.27': FAR };
const NO_UPDATE = { 'vornic_update_snooze_v1.0.27': FAR };

const show = (page, tab) => page.evaluate((t) => window.__appStore.setActiveTab(t), tab);

async function sandboxGet(path) {
  const res = await fetch(h.sandbox.apiUrl + path, { headers: { Authorization: `Bearer ${DEMO.token}` } });
  return (await res.json()).data;
}

test('ledger: real states, tabs, search and paging over the sandbox orders', async () => {
  const page = await h.newPage({ token: DEMO.token, quiet: false, storage: QUIET });
  await page.waitForSelector('[data-testid="plan-count"]');
  await show(page, 'transactions');
  await page.waitForSelector('[data-testid="ledger-row"]');
  assert.equal(await page.textContent('[data-testid="ledger-page"]'), '1 / 2');
  assert.equal(await page.locator('[data-testid="ledger-row"]').count(), 7);
  assert.equal(await page.textContent('[data-testid="ledger-count"]'), '共 10 条明细');

  await page.click('[role="tab"]:has-text("钱包充值")');
  assert.equal(await page.textContent('[data-testid="ledger-page"]'), '1 / 1');
  const states = await page.locator('[data-testid="ledger-status"]').allTextContents();
  assert.deepEqual(states.sort(), ['已完成', '已退款'], 'the refunded top-up is not shown as completed');

  await page.click('[role="tab"]:has-text("全部明细")');
  await page.fill('input[placeholder="搜索流水号/说明..."]', 'ord-20261212');
  assert.equal(await page.locator('[data-testid="ledger-row"]').count(), 1);
  assert.match(await page.textContent('[data-testid="ledger-row"]'), /ORD-20261212-0009/);
  await page.fill('input[placeholder="搜索流水号/说明..."]', 'no such order');
  assert.equal(await page.textContent('[data-testid="ledger-empty"]'), '暂无符合条件的流水记录');
  assert.deepEqual(page.__errors, []);
  await page.context().close();
});

test("statistics: the chart is drawn with the sandbox's hourly figures", async () => {
  const page = await h.newPage({ token: DEMO.token, quiet: false, storage: QUIET });
  await page.waitForSelector('[data-testid="plan-count"]');
  const tz = await page.evaluate(() => -new Date().getTimezoneOffset() || 0);
  const { hourlyTrend: trend, kpi } = await sandboxGet(`/api/v1/user/analytics?range=today&tz_offset=${tz}`);
  await show(page, 'analytics');
  await page.waitForSelector('[data-testid="chart-peak"]');
  await page.waitForFunction((n) => document.querySelector('[data-testid="kpi-value"]')?.textContent === n, kpi.totalRequests.toLocaleString('en-US'));

  const max = Math.max(...trend.map((p) => p.requests));
  const top = Math.max(10, max);
  const peak = trend.findIndex((p) => p.requests === max);
  const points = await page.$$eval('[data-testid="chart-point"], [data-testid="chart-peak"]', (els) =>
    els.map((e) => ({ cx: Number(e.getAttribute('cx')), cy: Number(e.getAttribute('cy')), n: Number(e.dataset.requests), peak: e.dataset.testid === 'chart-peak' })),
  );
  assert.equal(points.length, 24);
  points.forEach((p, i) => {
    assert.equal(p.n, trend[i].requests);
    assert.ok(Math.abs(p.cx - (35 + (i / 23) * 730)) < 1e-6, `x of point ${i}`);
    assert.ok(Math.abs(p.cy - (180 - (trend[i].requests / top) * 150)) < 1e-6, `y of point ${i}`);
    assert.equal(p.peak, i === peak);
  });
  assert.equal(await page.textContent('[data-testid="chart-peak-text"]'), `24h 峰值: ${max.toLocaleString('en-US')} 次/h (${trend[peak].hour})`);
  const grid = await page.locator('[data-testid="chart-grid"] text').allTextContents();
  assert.deepEqual(grid, [0, 25, 50, 75, 100].map((pct) => String(Math.round((top * pct) / 100))));
  const hours = await page.locator('[data-testid="chart-hour-label"]').allTextContents();
  assert.deepEqual(hours, [0, 3, 6, 9, 12, 15, 18, 21, 23].map((i) => trend[i].hour));

  await page.locator('[data-testid="chart-hit"]').nth(peak).hover();
  const tip = await page.textContent('[data-testid="chart-tooltip"]');
  assert.match(tip, new RegExp(`${trend[peak].hour}.*${max.toLocaleString('en-US')} 次调用`));
  assert.match(tip, /Token 吞吐:.*平均耗时:.*ms/);
  assert.deepEqual(page.__errors, []);
  await page.context().close();
});

test('a notice read on this machine stays read after a reload, though the cloud refuses a guest', async () => {
  const page = await h.newPage({ quiet: false, storage: NO_UPDATE });
  await page.waitForSelector('[data-testid="notice-popup"]');
  await page.click('[data-testid="popup-close"]');
  await show(page, 'notifications');
  await page.waitForSelector('[data-testid="notice-item"]');
  const first = page.locator('[data-testid="notice-item"]').first();
  const title = await first.locator('div.text-sm').textContent();
  assert.equal(await first.getAttribute('data-read'), 'false');
  await first.locator('[data-testid="notice-mark-read"]').click();
  assert.equal(await first.getAttribute('data-read'), 'true');

  await page.reload();
  await page.waitForSelector('[data-testid="title-bar"]');
  await show(page, 'notifications');
  await page.waitForSelector('[data-testid="notice-item"]');
  const again = page.locator('[data-testid="notice-item"]', { hasText: title });
  assert.equal(await again.getAttribute('data-read'), 'true');
  const cloud = await (await fetch(`${h.sandbox.apiUrl}/api/v1/client/notifications`)).json();
  assert.equal(cloud.data.notifications.find((n) => n.title === title)?.is_read, false, 'the cloud still says unread');
  await page.context().close();
});

test('three unread pop-up notices are shown 1/3, 2/3, 3/3', async () => {
  await h.scenario('notice-third-popup');
  const page = await h.newPage({ quiet: false, storage: NO_UPDATE });
  await page.waitForSelector('[data-testid="popup-position"]');
  for (const [pos, button] of [['1 / 3', '我知道了 (下一条)'], ['2 / 3', '我知道了 (下一条)'], ['3 / 3', '我知道了 / 确认']]) {
    assert.equal(await page.textContent('[data-testid="popup-position"]'), pos);
    assert.equal(await page.textContent('[data-testid="popup-confirm"]'), button);
    if (pos === '2 / 3') await h.screenshot(page, 'notice-popup-zh-CN-light');
    await page.click('[data-testid="popup-confirm"]');
  }
  await page.waitForSelector('[data-testid="notice-popup"]', { state: 'detached' });
  await page.context().close();
});

test('a forced update cannot be snoozed or closed', async () => {
  await h.scenario('update-forced');
  const page = await h.newPage({ token: DEMO.token, quiet: false, storage: QUIET });
  await page.waitForSelector('[data-testid="update-forced"]');
  assert.equal(await page.locator('[data-testid="update-close"]').count(), 0);
  assert.equal(await page.locator('[data-testid="update-later"]').count(), 0);
  await page.keyboard.press('Escape');
  await page.waitForTimeout(300);
  assert.equal(await page.locator('[data-testid="update-dialog"]').count(), 1);
  await h.screenshot(page, 'update-forced-zh-CN-light');
  await page.context().close();
});

test('a slow download shows progress and is aborted by closing the dialog', async () => {
  await h.scenario('download-mode', { mode: 'slow', bytesPerSecond: 32 * 1024 });
  const page = await h.newPage({ quiet: false, storage: { halvex_local_notif_reads: JSON.stringify(SEEDED_NOTICES) } });
  await page.waitForSelector('[data-testid="update-start"]');
  await page.click('[data-testid="update-start"]');
  await page.waitForFunction(() => Number.parseInt(document.querySelector('[data-testid="update-percent"]')?.textContent ?? '0', 10) >= 10);
  assert.match(await page.textContent('[data-testid="update-bytes"]'), /^\d+\.\d MB \/ 0\.3 MB$/);
  assert.match(await page.textContent('[data-testid="update-speed"]'), /MB\/s • (约剩余 \d+ 秒|即将完成)/);
  await h.screenshot(page, 'update-downloading-zh-CN-light');
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-testid="update-dialog"]', { state: 'detached' });
  await page.waitForTimeout(500);
  const log = (await h.scenario('download-log')).result.downloads;
  assert.equal(log.length, 1);
  assert.equal(log[0].aborted, true);
  assert.ok(log[0].bytesSent < log[0].size, `sent ${log[0].bytesSent} of ${log[0].size}`);
  await page.context().close();
});

const LOOKS = [
  ['zh-CN', 'light'],
  ['zh-CN', 'dark'],
  ['zh-TW', 'light'],
  ['zh-TW', 'dark'],
  ['en-US', 'light'],
  ['en-US', 'dark'],
];

for (const [locale, theme] of LOOKS) {
  test(`screenshots of the ledger, statistics, notices and support in ${locale} ${theme}`, async () => {
    await h.scenario('live-chat');
    const page = await h.newPage({ token: DEMO.token, locale, theme, quiet: false, storage: QUIET });
    await page.waitForSelector('[data-testid="plan-count"]');
    for (const tab of ['transactions', 'analytics', 'notifications']) {
      await show(page, tab);
      await page.waitForSelector({ transactions: '[data-testid="ledger-row"]', analytics: '[data-testid="chart-peak"]', notifications: '[data-testid="notice-item"]' }[tab]);
      await page.waitForTimeout(300);
      await h.screenshot(page, `${tab}-${locale}-${theme}`);
    }
    await page.evaluate(() => window.__appStore.setIsContactModalOpen(true));
    await page.waitForSelector('[data-testid="support-live"]');
    await h.screenshot(page, `support-modal-${locale}-${theme}`);
    await page.click('[data-testid="support-live-start"]');
    await page.waitForSelector('[data-testid="support-frame"]');
    const frame = page.frameLocator('[data-testid="support-frame"]');
    const account = await page.evaluate(() => window.__appStore.user.id);
    assert.equal(await frame.locator('#query').textContent(), `usr_${account}`);
    assert.equal(await frame.locator('#fragment').textContent(), `usr_${account}`);
    await h.screenshot(page, `support-chat-${locale}-${theme}`);
    await page.evaluate(() => window.__appStore.setActiveTab('transactions'));
    await page.evaluate(() => window.dispatchEvent(new Event('halvex:check-update')));
    await page.waitForSelector('[data-testid="update-dialog"]');
    await h.screenshot(page, `update-dialog-${locale}-${theme}`);
    assert.deepEqual(page.__errors, []);
    await page.context().close();
  });
}
