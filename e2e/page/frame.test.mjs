// The frame, the sign-in modal and the settings view in both themes and three languages, at the
// minimum window size; screenshots land in e2e/artifacts/page/ for a look.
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

const CASES = [
  ['zh-CN', 'light', '系统设置与本地 API', '网关状态未知（尚未测得）'],
  ['zh-TW', 'dark', '系統設定與本機 API', '閘道狀態未知（尚未測得）'],
  ['en-US', 'dark', 'Settings & Local API', 'Gateway'],
];

for (const [locale, theme, settingsTitle] of CASES) {
  test(`signed in from a stored token, settings and modal in ${locale} ${theme}`, async () => {
    const page = await h.newPage({ locale, theme, token: DEMO.token });
    await page.waitForSelector('[data-testid="plan-count"]');
    await page.click('nav button[aria-current] ~ button >> nth=5'); // the settings icon is the seventh
    await page.waitForSelector('[data-testid="settings-view"]');
    assert.equal(await page.textContent('[data-testid="settings-view"] h1'), settingsTitle);
    // the sandbox portal has contacts: the community panel is there
    assert.ok((await page.locator('[data-testid="community"] [data-contact]').count()) >= 3);
    await h.screenshot(page, `settings-${locale}-${theme}`);
    await page.evaluate(() => window.__appStore.logout());
    await page.click('[data-testid="sign-in-button"]');
    await page.click('[role="tab"] >> nth=1');
    await h.screenshot(page, `auth-register-${locale}-${theme}`);
    assert.deepEqual(page.__errors, []);
    await page.context().close();
  });
}

test('the settings port check alerts both ways', async () => {
  const page = await h.newPage({ token: DEMO.token });
  await page.evaluate(() => window.__appStore.setActiveTab('settings'));
  await page.waitForSelector('[data-testid="settings-view"]');
  page.__dialogs = [];
  await page.fill('input[name="port"]', '1024');
  await page.click('form:has(input[name="port"]) button[type="submit"]');
  await page.fill('input[name="port"]', '1025');
  await page.click('form:has(input[name="port"]) button[type="submit"]');
  await page.waitForFunction(() => document.body.textContent.includes(':1025'));
  assert.deepEqual(page.__dialogs, ['请输入合法的端口号 (1024 - 65535)', '本地网关端口已更新为 :1025，请重启服务生效']);
  await page.context().close();
});

test('idle and signed in: no animation keeps running', async () => {
  const page = await h.newPage({ token: DEMO.token, reducedMotion: 'no-preference' });
  await page.waitForSelector('[data-testid="plan-count"]');
  await page.evaluate(() => window.__appStore.showToast('✅', 'idle check'));
  await page.waitForTimeout(5000); // the toast has gone, start-up requests are over
  const running = await page.evaluate(() =>
    document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName ?? String(a.effect?.target?.className)),
  );
  assert.deepEqual(running, []);
  await page.context().close();
});

test('the signed-in title bar fits the default and the minimum window in every language', async () => {
  for (const [width, height] of [[980, 640], [1280, 820]]) {
    for (const locale of ['zh-CN', 'zh-TW', 'en-US']) {
      const page = await h.newPage({ locale, token: DEMO.token, width, height });
      await page.waitForSelector('[data-testid="plan-count"]');
      const overflow = await page.evaluate(() => {
        const bar = document.querySelector('[data-testid="title-bar"]');
        return bar.scrollWidth - bar.clientWidth;
      });
      assert.ok(overflow <= 0, `${locale} at ${width}px: the title bar overflows by ${overflow}px`);
      if (width === 1280) assert.match(await page.textContent('[data-testid="account"]'), /demo@vornic\.local/);
      await h.screenshot(page, `frame-${locale}-${width}`);
      await page.context().close();
    }
  }
});
