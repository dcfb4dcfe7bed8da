// Screenshots of the launch modal with its six client cards (Claude Code the sixth), in both themes
// and three languages at the minimum window size, into /work/shots/claude (or SHOTS_DIR).
// Run: node e2e/page/shots-claude.mjs
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { DEMO, startHarness } from './harness.mjs';

const OUT = process.env.SHOTS_DIR ?? '/work/shots/claude';
mkdirSync(OUT, { recursive: true });
const h = await startHarness();
try {
  for (const locale of ['zh-CN', 'zh-TW', 'en-US']) {
    for (const theme of ['light', 'dark']) {
      const page = await h.newPage({ locale, theme, token: DEMO.token });
      await page.waitForSelector('[data-testid="plan-count"]');
      await page.evaluate(() => window.__appStore.openLaunchModal());
      await page.waitForSelector('[data-client="claude-code"]');
      await page.waitForTimeout(500);
      const cards = await page.locator('[data-client]').count();
      if (cards !== 6) throw new Error(`launch modal shows ${cards} cards, expected 6`);
      await page.screenshot({ path: join(OUT, `launch-modal-${locale}-${theme}.png`) });
      await page.locator('[data-client="claude-code"]').scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(OUT, `launch-modal-claude-code-${locale}-${theme}.png`) });
      await page.context().close();
    }
  }
} finally {
  await h.close();
}
