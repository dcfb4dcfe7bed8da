// The built page in Chromium against the sandbox cloud: the plans view, its modals, the plan store,
// the checkout and the wallet, signed in with the demo account.
import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { startHarness } from './harness.mjs';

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

const CARD = '[data-testid="plan-card"]';
const DEMO_PLANS = ['sub_demo_month', 'sub_demo_week', 'sub_demo_day', 'sub_demo_image', 'sub_demo_expired'];

async function signedIn(options = {}) {
  const page = await h.newPage(options);
  await h.signIn(page);
  await page.waitForSelector('[data-testid="plans-view"] [data-testid="plan-card"]', { timeout: 15000 });
  return page;
}

async function selectPlan(page, id) {
  await page.click(`[data-testid="plan-chip"][data-plan-id="${id}"]`);
  await page.waitForSelector(`${CARD}[data-plan-id="${id}"]`);
}

function rowsOf(page) {
  return page.$$eval(`${CARD} [data-testid^="quota-row-"]`, (els) =>
    els.map((e) => ({
      key: e.getAttribute('data-testid').slice('quota-row-'.length),
      percent: e.querySelector('[data-testid="quota-percent"]').textContent,
      countdown: e.querySelector('[data-testid="quota-countdown"]')?.textContent ?? '',
      refill: e.querySelector('[data-testid^="refill-"]') !== null,
    })),
  );
}

const balanceOf = (page) => page.evaluate(() => window.__appStore.user.balance);
const cloudBalance = async () => (await (await fetch(`${h.sandbox.apiUrl}/__sandbox/state`)).json()).data.accounts[0].balance;
const goTab = (page, tab) => page.evaluate((t) => window.__appStore.setActiveTab(t), tab);
const chipIds = (page) => page.$$eval('[data-testid="plan-chip"]', (els) => els.map((e) => e.getAttribute('data-plan-id')));

test('every plan card of the demo account with its quota rows and countdowns', async () => {
  const page = await signedIn();
  assert.deepEqual(await chipIds(page), DEMO_PLANS);

  await selectPlan(page, 'sub_demo_month');
  const month = await rowsOf(page);
  assert.deepEqual(month.map((r) => [r.key, r.percent, r.refill]), [['5h', '75%', true], ['week', '69%', true], ['month', '68%', true]]);
  assert.match(month[0].countdown, /^下次重置: [23]h \d{1,2}m \d\ds \(\d\d\/\d\d \d\d:\d\d\)$/);
  assert.match(month[1].countdown, /^下次重置: 4天 [12]h \d{1,2}m \(\d\d\/\d\d \d\d:\d\d\)$/);
  assert.equal(month[2].countdown, '');
  // the 5-hour countdown moves by itself
  await page.waitForFunction(
    (before) => document.querySelector('[data-testid="quota-row-5h"] [data-testid="quota-countdown"]').textContent !== before,
    month[0].countdown,
    { timeout: 5000 },
  );

  await selectPlan(page, 'sub_demo_week');
  assert.deepEqual((await rowsOf(page)).map((r) => [r.key, r.percent, r.refill]), [['5h', '25%', true], ['week', '25%', false]]);

  await selectPlan(page, 'sub_demo_day');
  assert.deepEqual(await rowsOf(page), [{ key: '5h', percent: '100%', countdown: '', refill: false }]);

  await selectPlan(page, 'sub_demo_image');
  assert.match(await page.textContent('[data-testid="credit-panel"]'), /1,863\s*点可用/);
  assert.equal(await page.locator(`${CARD} [data-testid^="quota-row-"]`).count(), 0);

  await selectPlan(page, 'sub_demo_expired');
  assert.match(await page.textContent('[data-testid="plan-end"]'), /\(已过期\)$/);
  assert.ok((await rowsOf(page)).every((r) => !r.refill));

  assert.deepEqual(page.__errors, []);
  await page.context().close();
});

test('edge plans: no end date, a spent week, a plan without models', async () => {
  await h.scenario('plans-edge-cases');
  const page = await signedIn();
  await selectPlan(page, 'sub_edge_forever');
  assert.equal(await page.textContent('[data-testid="plan-end"]'), '长期有效');
  await selectPlan(page, 'sub_edge_week_spent');
  const rows = await rowsOf(page);
  assert.deepEqual(rows.map((r) => [r.percent, r.refill]), [['50%', false], ['0%', false]]);
  assert.equal(rows[1].countdown, '套餐总额度已用完，请续费后继续使用');
  await selectPlan(page, 'sub_edge_no_models');
  // the service sent no model list: nothing is shown as the plan's own, and the page says so
  const models = await page.textContent('[data-testid="model-list"]');
  assert.match(models, /\(0\)/);
  assert.match(models, /该套餐未返回模型列表/);
  await h.screenshot(page, 'plans-edge-no-models-zh-CN-light');
  await page.context().close();
});

test('redeem a wallet code in the wallet and a plan code in the store', async () => {
  const page = await signedIn();
  await goTab(page, 'wallet-recharge');
  await page.waitForSelector('[data-testid="wallet-no-online-payment"]');
  assert.match(await page.textContent('[data-testid="wallet-balance"]'), /\$128\.50/);
  await page.fill('#wallet-code', 'usd-demo-0010-bbbb');
  assert.equal(await page.inputValue('#wallet-code'), 'USD-DEMO-0010-BBBB');
  await page.click('[data-testid="wallet-pay"]');
  await page.waitForSelector('[data-testid="wallet-success"]');
  assert.match(await page.textContent('[data-testid="wallet-balance-after"]'), /\$138\.50/);
  assert.equal(await cloudBalance(), 138.5);
  assert.ok(page.__dialogs.includes('🎉 成功兑换 $10.00 美金额度！当前余额: $138.50。'), page.__dialogs.join('\n'));

  await goTab(page, 'shop');
  await page.fill('[data-testid="shop-redeem-code"]', 'HX-IMG0-DEMO-0001');
  await page.click('[data-testid="shop-redeem-submit"]');
  await page.waitForSelector('[data-testid="plans-view"]');
  assert.ok(page.__dialogs.includes('🎉 恭喜！卡密充值激活成功！已为您开通并注入到“我的套餐”中。'), page.__dialogs.join('\n'));
  await selectPlan(page, 'sub_demo_image');
  assert.match(await page.textContent('[data-testid="plan-end"]'), /\(57天\)$/, 'the image plan runs 30 days longer');
  assert.deepEqual(page.__errors, []);
  await page.context().close();
});

test('refill a quota: the balance falls by the quoted cost', async () => {
  const page = await signedIn();
  await selectPlan(page, 'sub_demo_month');
  const before = await balanceOf(page);
  await page.click('[data-testid="refill-5h"]');
  assert.equal(await page.textContent('[data-testid="refill-cost"]'), '- $0.50');
  await h.screenshot(page, 'plans-refill-zh-CN-light');
  await page.click('[data-testid="refill-confirm"]');
  await page.waitForSelector('[data-testid="refill-modal"]', { state: 'detached', timeout: 10000 });
  assert.equal(await balanceOf(page), Math.round((before - 0.5) * 100) / 100);
  assert.equal(await cloudBalance(), 128);
  assert.match(await page.textContent('[data-testid="wallet"]'), /\$128\.00/);
  assert.equal((await rowsOf(page))[0].percent, '100%');
  await page.context().close();
});

test('renew with a code, and the API key modal', async () => {
  const page = await signedIn();
  await selectPlan(page, 'sub_demo_week');
  await page.click(`${CARD} [data-testid="renew"]`);
  await page.fill('#renew-code', 'RN-WEEK-DEMO-0001');
  await page.click('[data-testid="renew-confirm"]');
  await page.waitForSelector('[data-testid="renew-done"]');
  assert.match(await page.textContent('[data-testid="renew-done"]'), /已顺延 7 天/);
  await h.screenshot(page, 'plans-renewed-zh-CN-light');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => /\(13天\)$/.test(document.querySelector('[data-testid="plan-end"]').textContent));

  await selectPlan(page, 'sub_demo_month');
  await page.click('[data-testid="open-api-key"]');
  await page.waitForSelector('[data-testid="api-key-modal"]');
  assert.equal(await page.inputValue('[data-testid="api-key-value"]'), 'sk-vn-demo-key-0001');
  await page.waitForFunction(() => /平台专线网关就绪 \(\d+ms\)/.test(document.querySelector('[data-testid="gateway-status"]').textContent));
  await h.screenshot(page, 'plans-api-key-zh-CN-light');
  await page.context().close();
});

test('buy an offer with the balance: the new plan and the cloud balance after a reload', async () => {
  await h.scenario('wallet-balance', { balance: 300 });
  const page = await signedIn();
  await goTab(page, 'shop');
  await page.click('[data-testid="offer-card"][data-offer-id="plan_geek_unlimited"] [data-testid="offer-subscribe"]');
  await page.click('[data-testid="method-balance"]');
  assert.match(await page.textContent('[data-testid="checkout-balance"]'), /\$300\.00/);
  await page.click('[data-testid="checkout-pay"]');
  await page.waitForSelector('[data-testid="checkout-success"]', { timeout: 10000 });
  await page.reload();
  await page.waitForSelector('[data-testid="plans-view"] [data-testid="plan-card"]', { timeout: 15000 });
  const ids = await chipIds(page);
  assert.equal(ids.length, 6);
  const names = await page.$$eval('[data-testid="plan-chip"]', (els) => els.map((e) => e.textContent));
  assert.ok(names.some((n) => n.includes('GEEK 无限月卡')), names.join(', '));
  assert.equal(await balanceOf(page), 101);
  assert.equal(await cloudBalance(), 101);
  assert.deepEqual(page.__errors, []);
  await page.context().close();
});

test('a purchase the cloud refuses shows the refusal and adds no plan', async () => {
  const page = await signedIn();
  await h.scenario('wallet-balance', { balance: 1 }); // the page still believes $128.50
  await goTab(page, 'shop');
  await page.click('[data-testid="offer-card"][data-offer-id="plan_week_pro"] [data-testid="offer-subscribe"]');
  await page.click('[data-testid="method-balance"]');
  await page.click('[data-testid="checkout-pay"]');
  await page.waitForFunction(() => !document.querySelector('[data-testid="checkout-pay"]')?.disabled && !/握手/.test(document.querySelector('[data-testid="checkout-pay"]')?.textContent ?? ''));
  assert.ok(page.__dialogs.some((d) => d.startsWith('购买失败: 钱包余额不足')), page.__dialogs.join('\n'));
  assert.equal(await page.locator('[data-testid="checkout-success"]').count(), 0);
  assert.equal(await page.evaluate(() => window.__appStore.plans.length), 5);
  await page.context().close();
});

test('screenshots: plans, store and wallet in three languages and both themes at the minimum size', async () => {
  await h.scenario('portal-logo');
  for (const locale of ['zh-CN', 'zh-TW', 'en-US']) {
    for (const theme of ['light', 'dark']) {
      const page = await signedIn({ locale, theme });
      await h.screenshot(page, `plans-${locale}-${theme}`);
      await goTab(page, 'shop');
      await page.waitForSelector('[data-testid="shop-view"]');
      await h.screenshot(page, `shop-${locale}-${theme}`);
      await page.click('[data-testid="offer-card"] [data-testid="offer-subscribe"]');
      await page.waitForSelector('[data-testid="checkout"]');
      await h.screenshot(page, `checkout-${locale}-${theme}`);
      await goTab(page, 'wallet-recharge');
      await page.waitForSelector('[data-testid="wallet-view"]');
      await h.screenshot(page, `wallet-${locale}-${theme}`);
      await page.evaluate(() => window.__appStore.setActiveModal('planShop'));
      await page.waitForSelector('[data-testid="plan-shop-modal"]');
      await h.screenshot(page, `plan-shop-modal-${locale}-${theme}`);
      assert.deepEqual(page.__errors, []);
      await page.context().close();
    }
  }
});
