// Screenshots of the texts the page writes itself when things go wrong or have not arrived yet (the
// cloud unreachable, the plan store waiting or failing, the sign-in failure, the built-in notice, the
// launch cards and a launch attempt in a browser without the desktop half) and of
// the agreement and privacy overlay, in both themes and three languages at the minimum window size,
// into /work/shots/page (or SHOTS_DIR). Run: node e2e/page/shots-language.mjs
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { DEMO, startHarness } from './harness.mjs';

const OUT = process.env.SHOTS_DIR ?? '/work/shots/page';
/** A port nothing listens on: the page cannot reach its cloud. */
const DEAD_API = 'http://127.0.0.1:9';
mkdirSync(OUT, { recursive: true });
const h = await startHarness();
const failures = [];
const HAN = /[\u3400-\u9fff]/;
try {
  for (const locale of ['zh-CN', 'zh-TW', 'en-US']) {
    for (const theme of ['light', 'dark']) {
      const shot = (page, name) => page.screenshot({ path: join(OUT, `${name}-${locale}-${theme}.png`) });
      const tab = async (page, name) => {
        await page.evaluate((t) => window.__appStore.setActiveTab(t), name);
        await page.waitForTimeout(700);
      };

      // the cloud unreachable
      let page = await h.newPage({ locale, theme, storage: { halvex_custom_api_base: DEAD_API } });
      // without the cloud's notices the built-in welcome notice pops up
      await page.waitForSelector('[data-testid="notice-popup"]');
      await page.waitForTimeout(300);
      await shot(page, 'notice-popup-cloud-down');
      await page.click('[data-testid="popup-confirm"]');
      await tab(page, 'shop');
      await page.waitForSelector('[data-testid="offers-retry"]');
      await shot(page, 'shop-cloud-down');
      await tab(page, 'notifications');
      await shot(page, 'notices-cloud-down');
      await page.click('[data-testid="sign-in-button"]');
      await page.fill('input[name="email"]', 'someone@example.test');
      await page.fill('input[name="password"]', 'secret-1');
      await page.click('form button[type="submit"]');
      await page.waitForSelector('[data-testid="auth-error"]');
      await shot(page, 'signin-cloud-down');
      if (locale === 'en-US') {
        const text = await page.evaluate(() => document.body.innerText);
        if (HAN.test(text.replace(/简体中文|繁體中文|简|繁/g, ''))) failures.push(`Chinese with the cloud down: ${text.match(/[\u3400-\u9fff]+/g)}`);
      }
      await page.context().close();

      // the browser without the desktop half: the launch cards say once that the desktop app is
      // needed, and a launch attempt says so instead of reporting a success
      page = await h.newPage({ locale, theme, token: DEMO.token });
      await page.waitForSelector('[data-testid="plan-count"]');
      await page.evaluate(() => window.__appStore.openLaunchModal());
      await page.waitForTimeout(500);
      await shot(page, 'launch-browser');
      await page.evaluate(() => window.__appStore.closeLaunchModal());
      await page.evaluate(() => window.__appStore.launchClient('codex'));
      await page.waitForTimeout(400);
      await shot(page, 'launch-browser-attempt');
      await page.context().close();

      // the agreement and privacy overlay
      page = await h.newPage({ locale, theme });
      await page.click('[data-testid="sign-in-button"]');
      await page.click('[role="tab"]:nth-child(2)');
      await page.waitForTimeout(200);
      const links = page.locator('form button[type="button"]');
      await links.nth(await links.count() - 2).click();
      await page.waitForSelector('[data-testid="terms-overlay"]');
      await page.waitForTimeout(300);
      await shot(page, 'terms');
      await page.locator('[data-testid="terms-overlay"] [role="tab"]').nth(1).click();
      await page.waitForTimeout(300);
      await shot(page, 'privacy');
      await page.context().close();

      // the plan store while the service's list has not arrived
      await h.scenario('fault', { path: '/api/v1/plans', delayMs: 15000 });
      page = await h.newPage({ locale, theme });
      await tab(page, 'shop');
      await page.waitForSelector('[data-testid="offers-pending"]');
      await shot(page, 'shop-loading');
      await page.context().close();
      await h.scenario('fault-clear', {});
    }
  }
} finally {
  await h.close();
}
if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
