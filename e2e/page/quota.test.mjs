// The built page in Chromium against the sandbox cloud: the plan card's pace line from samples kept in
// the page's storage, and the settings switches of the quota alerts (kept across a reload).
// Pictures of both, in both themes and the three languages at the minimum size, go to
// e2e/artifacts/page/quota-*.png (QUOTA_SHOTS=<folder> copies them there as well).
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, beforeEach, test } from 'node:test';
import { ARTIFACTS, startHarness } from './harness.mjs';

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

async function shot(page, name) {
  await h.screenshot(page, name);
  const target = process.env.QUOTA_SHOTS;
  if (!target) return;
  mkdirSync(target, { recursive: true });
  copyFileSync(join(ARTIFACTS, `${name}.png`), join(target, `${name}.png`));
}

/** Samples as a reload ten minutes ago would have left them: the 5-hour window then at `percent`. */
function samplesFrom(percent) {
  const at = Date.now() - 10 * 60_000;
  return JSON.stringify({ 'sub_demo_month|5h': { startedAt: at, resetsAt: null, samples: [{ at, percent }] } });
}

const PACE = {
  'zh-CN': /按当前速度，5 小时额度将在 \d\d:\d\d 用完，比重置早/,
  'zh-TW': /按目前速度，5 小時額度將在 \d\d:\d\d 用完，比重置早/,
  'en-US': /At this pace the 5-hour quota runs out at \d\d:\d\d, .* before it resets/,
};

for (const locale of ['zh-CN', 'zh-TW', 'en-US']) {
  test(`pace line from the stored samples (${locale})`, async () => {
    await h.scenario('quota-window', { subscriptionId: 'sub_demo_month', remainingPercent: 40 });
    for (const theme of ['light', 'dark']) {
      const page = await h.newPage({ locale, theme, token: 'sbx_demo_token_for_tests_only', storage: { vornic_quota_samples_v1: samplesFrom(50) } });
      await page.waitForSelector('[data-testid="plan-card"][data-plan-id="sub_demo_month"]', { timeout: 15000 });
      const row = page.locator('[data-testid="quota-row-5h"] [data-testid="quota-pace"]');
      await row.waitFor({ timeout: 15000 });
      assert.match(await row.textContent(), PACE[locale]);
      await shot(page, `quota-pace-${locale}-${theme}`);
      await page.context().close();
    }
  });
}

test('without samples five minutes apart there is no pace line', async () => {
  await h.scenario('quota-window', { subscriptionId: 'sub_demo_month', remainingPercent: 40 });
  const page = await h.newPage({ token: 'sbx_demo_token_for_tests_only' });
  await page.waitForSelector('[data-testid="plan-card"][data-plan-id="sub_demo_month"] [data-testid="quota-row-5h"]', { timeout: 15000 });
  assert.equal(await page.locator('[data-testid="quota-pace"]').count(), 0);
  await page.context().close();
});

for (const locale of ['zh-CN', 'zh-TW', 'en-US']) {
  test(`quota alert switches in the settings view, kept across a reload (${locale})`, async () => {
    for (const theme of ['light', 'dark']) {
      const page = await h.newPage({ locale, theme, token: 'sbx_demo_token_for_tests_only' });
      await page.evaluate(() => window.__appStore?.setActiveTab('settings'));
      const toggles = page.locator('[data-testid="quota-alert-toggles"]');
      await toggles.waitFor();
      assert.equal(await toggles.locator('[role="switch"]').count(), 6);
      const low = page.locator('[data-testid="alert-toggle-low"] [role="switch"]');
      if (theme === 'light') {
        assert.equal(await low.getAttribute('aria-checked'), 'true');
        await low.click();
        assert.equal(await low.getAttribute('aria-checked'), 'false');
        await page.reload();
        await page.waitForSelector('[data-testid="title-bar"]');
        await page.waitForFunction(() => Boolean(window.__appStore));
        await page.evaluate(() => window.__appStore.setActiveTab('settings'));
        await page.locator('[data-testid="quota-alert-toggles"]').waitFor();
        assert.equal(await page.locator('[data-testid="alert-toggle-low"] [role="switch"]').getAttribute('aria-checked'), 'false');
      }
      await toggles.scrollIntoViewIfNeeded();
      await shot(page, `quota-settings-${locale}-${theme}`);
      await page.context().close();
    }
  });
}
