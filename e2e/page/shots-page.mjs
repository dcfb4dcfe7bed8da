// Screenshots of the views this branch changed, in both themes and three languages at the minimum
// window size, into /work/shots/page (or SHOTS_DIR). Run: node e2e/page/shots-page.mjs
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { DEMO, startHarness } from './harness.mjs';

const OUT = process.env.SHOTS_DIR ?? '/work/shots/page';
mkdirSync(OUT, { recursive: true });
const h = await startHarness();
try {
  for (const locale of ['zh-CN', 'zh-TW', 'en-US']) {
    for (const theme of ['light', 'dark']) {
      const page = await h.newPage({ locale, theme, token: DEMO.token });
      await page.waitForSelector('[data-testid="plan-count"]');
      const shot = async (name) => page.screenshot({ path: join(OUT, `${name}-${locale}-${theme}.png`) });
      await page.waitForTimeout(600);
      await shot('plans');
      await page.evaluate(() => window.__appStore.openLaunchModal());
      await page.waitForTimeout(500);
      await shot('launch-modal');
      await page.evaluate(() => window.__appStore.closeLaunchModal());
      await page.evaluate(() => window.__appStore.setActiveModal('diagnostics'));
      await page.waitForTimeout(400);
      await shot('diagnostics');
      await page.evaluate(() => window.__appStore.setActiveModal(null));
      await page.evaluate(() => window.__appStore.setIsContactModalOpen(true));
      await page.waitForTimeout(400);
      await shot('support');
      await page.evaluate(() => window.__appStore.setIsContactModalOpen(false));
      for (const tab of ['analytics', 'transactions']) {
        await page.evaluate((t) => window.__appStore.setActiveTab(t), tab);
        await page.waitForTimeout(900);
        await shot(tab);
      }
      await page.context().close();
    }
  }
} finally {
  await h.close();
}
